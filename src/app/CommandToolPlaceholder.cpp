#include "CommandToolPlaceholder.h"

#include "CommandSnippetStore.h"
#include "DangerousSnippetConfirmation.h"
#include "Icons.h"
#include "NamedColors.h"
#include "SnippetListView.h"
#include "TerminalSession.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr CommandToolPlaceholder::QuickCommand quickCommandList[] = {
    {u"发送 pwd", u"pwd"},
    {u"发送 ls -la", u"ls -la"},
    {u"发送 df -h", u"df -h"},
};

void fitCommandField(QPlainTextEdit *field)
{
    const int lines = std::clamp(int(field->document()->blockCount()), 2, 5);
    field->setFixedHeight(field->fontMetrics().lineSpacing() * lines + 2 * int(field->document()->documentMargin()) + 4);
}

} // namespace

CommandToolPlaceholder::CommandToolPlaceholder(TerminalSession *session, const std::optional<QString> &snippetsPath,
                                               QWidget *parent)
    : QWidget(parent), m_session(session), m_store(new CommandSnippetStore(snippetsPath, this))
{
    setObjectName(u"commandsTool"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto *left = new QWidget;
    left->setMinimumWidth(260);
    auto *leftColumn = new QVBoxLayout(left);
    auto *add = new QGroupBox(u"新增片段"_s);
    auto *form = new QFormLayout(add);
    m_name = new QLineEdit;
    m_group = new QLineEdit(u"常用"_s);
    m_command = new QPlainTextEdit;
    m_command->setTabChangesFocus(true);
    m_command->setLineWrapMode(QPlainTextEdit::NoWrap);
    fitCommandField(m_command);
    m_save = new QPushButton(Icons::symbol(u"plus"_s), u"保存片段"_s);
    form->addRow(u"名称"_s, m_name);
    form->addRow(u"分组"_s, m_group);
    form->addRow(u"命令"_s, m_command);
    form->addRow(QString(), m_save);
    leftColumn->addWidget(add);
    m_quick = new QGroupBox(u"快捷命令"_s);
    auto *quick = new QVBoxLayout(m_quick);
    for (const QuickCommand &entry : quickCommandList) {
        auto *button = new QPushButton(Icons::symbol(u"paperplane"_s), QString::fromUtf16(entry.title));
        const QString command = QString::fromUtf16(entry.command);
        connect(button, &QPushButton::clicked, this, [this, command] {
            if (m_session)
                m_session->send(command);
        });
        quick->addWidget(button);
    }
    leftColumn->addWidget(m_quick);
    leftColumn->addStretch(1);
    split->addWidget(left);

    auto *right = new QWidget;
    auto *grid = new QGridLayout(right);
    grid->setContentsMargins(0, 0, 0, 0);
    m_list = new SnippetListView(m_store);
    grid->addWidget(m_list, 0, 0);
    m_placeholder = new QLabel(u"<b>暂无命令片段</b><br>左侧保存常用命令后可一键发送到终端。"_s);
    m_placeholder->setObjectName(u"snippetPlaceholder"_s);
    m_placeholder->setAlignment(Qt::AlignCenter);
    QPalette grey = m_placeholder->palette();
    grey.setColor(QPalette::WindowText, NamedColors::gray());
    m_placeholder->setPalette(grey);
    grid->addWidget(m_placeholder, 0, 0, Qt::AlignCenter);
    split->addWidget(right);
    split->setSizes({300, 500});
    split->setStretchFactor(1, 1);

    connect(m_name, &QLineEdit::textChanged, this, &CommandToolPlaceholder::updateSave);
    connect(m_command, &QPlainTextEdit::textChanged, this, [this] {
        fitCommandField(m_command);
        updateSave();
    });
    connect(m_save, &QPushButton::clicked, this, &CommandToolPlaceholder::save);
    connect(m_list, &SnippetListView::runRequested, this, &CommandToolPlaceholder::run);
    connect(m_store, &CommandSnippetStore::snippetsChanged, this, &CommandToolPlaceholder::updatePlaceholder);
    if (m_session)
        connect(m_session, &TerminalSession::stateChanged, this, &CommandToolPlaceholder::updateConnected);
    updateSave();
    updateConnected();
    updatePlaceholder();
}

CommandToolPlaceholder::~CommandToolPlaceholder()
{
    if (m_confirmation)
        delete m_confirmation.data();
}

void CommandToolPlaceholder::updateSave()
{
    m_save->setEnabled(!m_name->text().trimmed().isEmpty() && !m_command->toPlainText().trimmed().isEmpty());
}

void CommandToolPlaceholder::updateConnected()
{
    const bool connected = m_session && m_session->state().isConnected();
    m_quick->setEnabled(connected);
    m_list->setSendEnabled(connected);
}

void CommandToolPlaceholder::updatePlaceholder()
{
    m_placeholder->setVisible(m_store->snippets().isEmpty());
}

void CommandToolPlaceholder::save()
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

void CommandToolPlaceholder::run(const CommandSnippet &snippet)
{
    if (snippet.isPotentiallyDangerous()) {
        setDangerousSnippet(snippet);
        return;
    }
    if (m_session)
        m_session->send(snippet.command);
}

void CommandToolPlaceholder::setDangerousSnippet(const std::optional<CommandSnippet> &snippet)
{
    m_dangerousSnippet = snippet;
    if (!snippet) {
        if (m_confirmation)
            m_confirmation->deleteLater();
        m_confirmation.clear();
        return;
    }
    if (m_confirmation)
        m_confirmation->deleteLater();
    m_confirmation = DangerousSnippetConfirmation::make(this, snippet->command);
    QPushButton *confirm = DangerousSnippetConfirmation::confirmButton(m_confirmation);
    connect(m_confirmation, &QMessageBox::finished, this, [this, box = m_confirmation.data(), confirm] {
        if (box != m_confirmation)
            return;
        // Sent only while still connected: send() itself does nothing otherwise.
        if (box->clickedButton() == confirm && m_dangerousSnippet && m_session)
            m_session->send(m_dangerousSnippet->command);
        setDangerousSnippet(std::nullopt);
    });
    m_confirmation->open();
}
