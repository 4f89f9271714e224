#pragma once
// The workbench's commands tool: the snippet form and three quick commands
// on the left, the saved snippets by group on the right. Sending works only
// while the tab is connected; a command that looks destructive waits for
// "执行危险命令？". The store is the application's one, shared with the
// terminal pane's snippet panel.

#include "CommandSnippet.h"
#include "DangerousSnippetConfirmation.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class CommandSnippetStore;
class EmptyStateView;
class QGroupBox;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class SnippetForm;
class SnippetListView;
class TerminalSession;

class CommandToolPlaceholder : public QWidget {
    Q_OBJECT
public:
    CommandToolPlaceholder(TerminalSession *session, CommandSnippetStore *store, QWidget *parent = nullptr);
    ~CommandToolPlaceholder() override;

    struct QuickCommand {
        const char16_t *title;
        const char16_t *command;
    };

    CommandSnippetStore *store() const { return m_store; }
    SnippetForm *form() const { return m_form; }
    QLineEdit *nameField() const;
    QLineEdit *groupField() const;
    QPlainTextEdit *commandField() const;
    QPushButton *saveButton() const;
    QGroupBox *quickCommands() const { return m_quick; }
    SnippetListView *list() const { return m_list; }
    EmptyStateView *placeholder() const { return m_placeholder; }
    // The confirmation while a snippet waits for it.
    QMessageBox *confirmation() const { return m_confirmation.box(); }
    const std::optional<CommandSnippet> &dangerousSnippet() const { return m_confirmation.pending(); }

    void run(const CommandSnippet &snippet);

Q_SIGNALS:
    // Text went to the terminal (the host gives the terminal the keyboard back).
    void sent();

private:
    void send(const QString &command);
    void updateConnected();
    void updatePlaceholder();

    QPointer<TerminalSession> m_session;
    CommandSnippetStore *m_store;
    DangerousSnippetConfirmation m_confirmation;

    SnippetForm *m_form;
    QGroupBox *m_quick;
    SnippetListView *m_list;
    EmptyStateView *m_placeholder;
};
