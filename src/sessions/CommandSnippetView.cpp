#include "CommandSnippetView.h"

#include "CommandSnippetStore.h"
#include "Icons.h"
#include "SnippetListView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A command field that grows with its lines, from two up to five.
void fitCommandField(QPlainTextEdit *field)
{
    const int lines = std::clamp(int(field->document()->blockCount()), 2, 5);
    const int height = field->fontMetrics().lineSpacing() * lines + 2 * int(field->document()->documentMargin()) + 4;
    field->setFixedHeight(height);
}

} // namespace

CommandSnippetView::CommandSnippetView(CommandSnippetStore *store, std::function<void(const CommandSnippet &)> run,
                                       const QString &name, const QString &command, const QString &group,
                                       QWidget *parent)
    : QDialog(parent), m_store(store), m_run(std::move(run))
{
    setObjectName(u"snippetPanel"_s);
    setWindowTitle(u"命令片段"_s);
    setFixedSize(620, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(u"命令片段"_s);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_close = new QPushButton(u"关闭"_s);
    m_close->setFlat(true);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(m_close);
    column->addLayout(titleRow);

    auto *form = new QFormLayout;
    m_name = new QLineEdit(name);
    m_group = new QLineEdit(group);
    m_command = new QPlainTextEdit(command);
    m_command->setTabChangesFocus(true);
    m_command->setLineWrapMode(QPlainTextEdit::NoWrap);
    fitCommandField(m_command);
    form->addRow(u"名称"_s, m_name);
    form->addRow(u"分组"_s, m_group);
    form->addRow(u"命令"_s, m_command);
    m_save = new QPushButton(Icons::symbol(u"plus"_s), u"保存片段"_s);
    m_save->setAutoDefault(false);
    form->addRow(QString(), m_save);
    column->addLayout(form);

    m_list = new SnippetListView(store);
    column->addWidget(m_list, 1);

    connect(m_name, &QLineEdit::textChanged, this, &CommandSnippetView::updateSave);
    connect(m_command, &QPlainTextEdit::textChanged, this, [this] {
        fitCommandField(m_command);
        updateSave();
    });
    connect(m_save, &QPushButton::clicked, this, &CommandSnippetView::save);
    connect(m_list, &SnippetListView::runRequested, this, [this](const CommandSnippet &snippet) {
        if (m_run)
            m_run(snippet);
    });
    updateSave();
}

void CommandSnippetView::updateSave()
{
    // Only emptiness counts here: a name of spaces may be saved.
    m_save->setEnabled(!m_name->text().isEmpty() && !m_command->toPlainText().isEmpty());
}

void CommandSnippetView::save()
{
    if (!m_save->isEnabled())
        return;
    CommandSnippet snippet;
    snippet.name = m_name->text();
    snippet.command = m_command->toPlainText();
    snippet.group = m_group->text();
    m_store->save(snippet);
    m_name->clear();
    m_command->clear();
}
