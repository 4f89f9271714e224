#pragma once
// The question before a close ends transfers that run or wait: the file
// manager's sheet, a tab's ×, quitting the window. It names what runs and
// waits; only a click on the stopping button goes on ("停止并…"), while
// "取消", Return and Escape keep everything. Window-modal over the parent,
// gone once answered.
//
//     StopTransfersQuestion::ask(this, u"停止传输并关闭？"_s, activity + consequence,
//                                u"停止并关闭"_s, [this] { QDialog::reject(); });

#include <QString>
#include <functional>

class PlainMessageBox;
class QWidget;

namespace StopTransfersQuestion {

PlainMessageBox *ask(QWidget *parent, const QString &title, const QString &detail, const QString &stopText,
                     std::function<void()> stopped);

} // namespace StopTransfersQuestion
