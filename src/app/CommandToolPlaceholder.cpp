/*
 * Builds a two-column widget and routes command text from it to a terminal session. Quick buttons
 * call send() directly, while snippets picked in the list pass through run(), which holds back
 * those judged dangerous until the confirmation reports back and then joins the same send().
 * Session state changes switch the sending controls on and off, and store changes show or hide the
 * empty-list hint; both updates also run once at the end of construction.
 */
#include "CommandToolPlaceholder.h"

#include "CommandSnippetStore.h"
#include "EmptyStateView.h"
#include "Icons.h"
#include "SnippetForm.h"
#include "SnippetListView.h"
#include "TerminalSession.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Both strings must be null-terminated, since the constructor converts them without passing a
// length. They skip the danger check in run(), so a destructive command does not belong here.
constexpr CommandToolPlaceholder::QuickCommand quickCommandList[] = {
    {u"发送 pwd", u"pwd"},
    {u"发送 ls -la", u"ls -la"},
    {u"发送 df -h", u"df -h"},
};

} // namespace

CommandToolPlaceholder::CommandToolPlaceholder(TerminalSession *session, CommandSnippetStore *store, QWidget *parent)
    : QWidget(parent), m_session(session), m_store(store)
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
    auto *addLayout = new QVBoxLayout(add);
    addLayout->setContentsMargins(0, 0, 0, 0);
    m_form = new SnippetForm(m_store, QString(), QString(), u"常用"_s);
    addLayout->addWidget(m_form);
    leftColumn->addWidget(add);
    m_quick = new QGroupBox(u"快捷命令"_s);
    auto *quick = new QVBoxLayout(m_quick);
    for (const QuickCommand &entry : quickCommandList) {
        auto *button = new QPushButton(Icons::symbol(u"paperplane"_s), QString::fromUtf16(entry.title));
        const QString command = QString::fromUtf16(entry.command);
        // The text is captured by value, so each button keeps its own command after the loop ends.
        connect(button, &QPushButton::clicked, this, [this, command] { send(command); });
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
    m_placeholder = new EmptyStateView(QString(), u"暂无命令片段"_s, u"左侧保存常用命令后可一键发送到终端。"_s);
    m_placeholder->setObjectName(u"snippetPlaceholder"_s);
    // Shares cell (0, 0) with the list, so the hint sits centred in the list's area instead of
    // taking a row of its own.
    grid->addWidget(m_placeholder, 0, 0, Qt::AlignCenter);
    split->addWidget(right);
    split->setSizes({300, 500});
    // Extra width goes to the right column, as the left one keeps the default stretch of 0.
    split->setStretchFactor(1, 1);

    connect(m_list, &SnippetListView::runRequested, this, &CommandToolPlaceholder::run);
    connect(m_store, &CommandSnippetStore::snippetsChanged, this, &CommandToolPlaceholder::updatePlaceholder);
    // Sent only while still connected: send() itself does nothing otherwise.
    connect(&m_confirmation, &DangerousSnippetConfirmation::confirmed, this,
            [this](const CommandSnippet &snippet) { send(snippet.command); });
    // A null session is allowed: the widget then stays in its disconnected state.
    if (m_session)
        connect(m_session, &TerminalSession::stateChanged, this, &CommandToolPlaceholder::updateConnected);
    updateConnected();
    updatePlaceholder();
}

// Drops a waiting confirmation while the members its signal would reach still exist.
CommandToolPlaceholder::~CommandToolPlaceholder() { m_confirmation.dismiss(); }

QLineEdit *CommandToolPlaceholder::nameField() const { return m_form->nameField(); }
QLineEdit *CommandToolPlaceholder::groupField() const { return m_form->groupField(); }
QPlainTextEdit *CommandToolPlaceholder::commandField() const { return m_form->commandField(); }
QPushButton *CommandToolPlaceholder::saveButton() const { return m_form->saveButton(); }

void CommandToolPlaceholder::updateConnected()
{
    // The pointer is a QPointer, so a session destroyed in the meantime reads as null and counts
    // as disconnected.
    const bool connected = m_session && m_session->state().isConnected();
    m_quick->setEnabled(connected);
    m_list->setSendEnabled(connected);
}

void CommandToolPlaceholder::updatePlaceholder()
{
    m_placeholder->setVisible(m_store->snippets().isEmpty());
}

void CommandToolPlaceholder::run(const CommandSnippet &snippet)
{
    if (snippet.isPotentiallyDangerous()) {
        m_confirmation.ask(this, snippet);
        return;
    }
    send(snippet.command);
}

void CommandToolPlaceholder::send(const QString &command)
{
    // Returning here also skips sent(), so the host does not move the keyboard focus for text that
    // went nowhere.
    if (!m_session)
        return;
    m_session->send(command);
    Q_EMIT sent();
}
