#include "DangerousSnippetConfirmation.h"

#include "PlainMessageBox.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

DangerousSnippetConfirmation::DangerousSnippetConfirmation(QObject *parent) : QObject(parent) {}

DangerousSnippetConfirmation::~DangerousSnippetConfirmation() { delete m_box.data(); }

void DangerousSnippetConfirmation::ask(QWidget *over, const CommandSnippet &snippet)
{
    dismiss();
    m_pending = snippet;
    // A command is outside text: "<b>" in it is shown, never read as markup.
    auto *box = new PlainMessageBox(over, u"执行危险命令？"_s, snippet.command);
    box->setObjectName(u"dangerousSnippet"_s);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    QPushButton *confirm = box->addButton(u"确认发送"_s, QMessageBox::DestructiveRole);
    confirm->setObjectName(u"confirmSend"_s);
    QPushButton *cancel = box->addButton(u"取消"_s, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    m_box = box;
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        if (box != m_box)
            return;
        const bool yes = box->clickedButton() == confirm;
        const std::optional<CommandSnippet> answered = m_pending;
        dismiss();
        if (yes && answered)
            Q_EMIT confirmed(*answered);
    });
    box->open();
}

void DangerousSnippetConfirmation::dismiss()
{
    m_pending.reset();
    if (QMessageBox *box = m_box) {
        m_box.clear();
        box->disconnect(this);
        box->deleteLater();
    }
}
