#pragma once
// The confirmation "执行危险命令？" before a destructive-looking snippet is
// sent: the command as plain text, "确认发送" (destructive) and "取消".
// Window-modal to its parent, so it is answerable over an open panel.

#include <QString>

class QMessageBox;
class QPushButton;
class QWidget;

namespace DangerousSnippetConfirmation {

QMessageBox *make(QWidget *parent, const QString &command);
// The box's "确认发送" button.
QPushButton *confirmButton(QMessageBox *box);

} // namespace DangerousSnippetConfirmation
