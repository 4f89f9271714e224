/*
 * Builds the form and keeps two things in step with its texts: the height of the command field and
 * whether the save button can be pressed. An edit of the command refreshes both, an edit of the
 * name just the button. The button's enabled state is also what save() checks, and the fields it
 * clears afterwards send the same signals, so the form returns to its empty state by itself.
 */
#include "SnippetForm.h"

#include "CommandSnippet.h"
#include "CommandSnippetStore.h"
#include "Icons.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int fewestCommandLines = 2;
constexpr int mostCommandLines = 5;
} // namespace

SnippetForm::SnippetForm(CommandSnippetStore *store, const QString &name, const QString &command,
                         const QString &group, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(u"snippetForm"_s);
    auto *form = new QFormLayout(this);
    m_name = new QLineEdit(name);
    m_name->setObjectName(u"snippetNameField"_s);
    m_group = new QLineEdit(group);
    m_group->setObjectName(u"snippetGroupField"_s);
    m_command = new QPlainTextEdit(command);
    m_command->setObjectName(u"snippetCommandField"_s);
    m_command->setTabChangesFocus(true);
    m_command->setLineWrapMode(QPlainTextEdit::NoWrap);
    fitCommandField();
    m_save = new QPushButton(Icons::symbol(u"plus"_s), u"保存片段"_s);
    m_save->setObjectName(u"saveSnippet"_s);
    // In a dialog, Return in a field must not save (nor send) behind the user's back.
    m_save->setAutoDefault(false);
    form->addRow(u"名称"_s, m_name);
    form->addRow(u"分组"_s, m_group);
    form->addRow(u"命令"_s, m_command);
    form->addRow(QString(), m_save);

    connect(m_name, &QLineEdit::textChanged, this, &SnippetForm::updateSave);
    connect(m_command, &QPlainTextEdit::textChanged, this, [this] {
        fitCommandField();
        updateSave();
    });
    connect(m_save, &QPushButton::clicked, this, &SnippetForm::save);
    // The texts passed in were set before the connections above, so the button's first state has
    // to be worked out here.
    updateSave();
}

void SnippetForm::updateSave()
{
    m_save->setEnabled(!m_name->text().trimmed().isEmpty() && !m_command->toPlainText().trimmed().isEmpty());
}

void SnippetForm::fitCommandField()
{
    // Wrapping is off, so a block is one visible line: an empty command counts 1 and gets 2 lines,
    // three lines get 3, and nine get 5 and scroll.
    const int lines = std::clamp(int(m_command->document()->blockCount()), fewestCommandLines, mostCommandLines);
    m_command->setFixedHeight(m_command->fontMetrics().lineSpacing() * lines +
                              2 * int(m_command->document()->documentMargin()) + 4);
}

void SnippetForm::save()
{
    // A direct call skips the click, so the button's state is checked again here.
    if (!m_save->isEnabled())
        return;
    CommandSnippet snippet;
    snippet.name = m_name->text();
    snippet.command = m_command->toPlainText();
    snippet.group = m_group->text();
    m_store->save(snippet);
    m_name->clear();
    m_command->clear();
    // The save button greys out as the fields empty: the keyboard starts the
    // next snippet instead of moving on to the list.
    m_name->setFocus(Qt::OtherFocusReason);
}
