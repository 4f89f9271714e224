#include "DangerousSnippetConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace DangerousSnippetConfirmation {

QMessageBox *make(QWidget *parent, const QString &command)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(u"dangerousSnippet"_s);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(u"执行危险命令？"_s);
    box->setText(u"执行危险命令？"_s);
    box->setInformativeText(command);
    box->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box->addButton(u"确认发送"_s, QMessageBox::DestructiveRole);
    confirm->setObjectName(u"confirmSend"_s);
    QPushButton *cancel = box->addButton(u"取消"_s, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

QPushButton *confirmButton(QMessageBox *box)
{
    return box->findChild<QPushButton *>(u"confirmSend"_s);
}

} // namespace DangerousSnippetConfirmation
