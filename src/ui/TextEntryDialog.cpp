#include "TextEntryDialog.h"

#include "PlainTextLabel.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TextEntryDialog::TextEntryDialog(const Texts &texts, const QString &text, QWidget *parent)
    : QDialog(parent), m_allowsBlank(texts.allowsBlank), m_accepts(texts.accepts)
{
    setObjectName(u"textEntry"_s);
    setWindowTitle(texts.title);
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new PlainTextLabel(texts.title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (!texts.message.isEmpty()) {
        auto *message = new PlainTextLabel(texts.message);
        message->setWordWrap(true);
        layout->addWidget(message);
    }
    m_field = new QLineEdit(text);
    m_field->setObjectName(u"textEntryField"_s);
    m_field->setPlaceholderText(texts.placeholder);
    layout->addWidget(m_field);
    auto *buttons = new QDialogButtonBox;
    m_cancel = buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    m_accept = buttons->addButton(texts.acceptText, QDialogButtonBox::AcceptRole);
    m_cancel->setObjectName(u"textEntryCancel"_s);
    m_accept->setObjectName(u"textEntryAccept"_s);
    // Return is handled below; no button may take it by being focused or
    // chosen as the dialog's default when it is shown.
    m_cancel->setAutoDefault(false);
    m_accept->setAutoDefault(false);
    layout->addWidget(buttons);
    m_buttons = buttons;
    m_field->setFocus();

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &value) {
        updateAccept();
        Q_EMIT textChanged(value);
    });
    connect(m_accept, &QPushButton::clicked, this, &TextEntryDialog::submit);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    updateAccept();
}

QString TextEntryDialog::text() const { return m_field->text(); }

bool TextEntryDialog::canSubmit() const
{
    const QString value = m_field->text();
    if (!m_allowsBlank && value.trimmed().isEmpty())
        return false;
    return !m_accepts || m_accepts(value);
}

void TextEntryDialog::updateAccept() { m_accept->setEnabled(canSubmit()); }

void TextEntryDialog::submit()
{
    if (!canSubmit())
        return;
    Q_EMIT submitted(m_field->text());
    accept();
}

void TextEntryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The box makes its accept button its focus proxy when shown, and Tab
    // into the box then jumps over "取消".
    m_buttons->setFocusProxy(nullptr);
}

void TextEntryDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused "取消" answers Return as itself; anything else confirms.
        if (focusWidget() == m_cancel)
            reject();
        else
            submit();
        event->accept();
        return;
    case Qt::Key_Escape:
        reject();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
