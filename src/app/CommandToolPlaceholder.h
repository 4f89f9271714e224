#pragma once
// The workbench's commands tool: a form that adds snippets and three quick
// commands on the left, the saved snippets by group on the right. Sending
// works only while the tab is connected; a command that looks destructive
// waits for "执行危险命令？". The tool's store shares the file's one list
// with every other store in the process, so it reads the file afresh only
// when the list is first made.

#include "CommandSnippet.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class CommandSnippetStore;
class QLineEdit;
#include <QMessageBox>
class QPlainTextEdit;
class QPushButton;
class QGroupBox;
class QLabel;
class SnippetListView;
class TerminalSession;

class CommandToolPlaceholder : public QWidget {
    Q_OBJECT
public:
    // snippetsPath: the file; nothing means "snippets.json" in the data folder.
    explicit CommandToolPlaceholder(TerminalSession *session, const std::optional<QString> &snippetsPath = std::nullopt,
                                    QWidget *parent = nullptr);
    ~CommandToolPlaceholder() override;

    struct QuickCommand {
        const char16_t *title;
        const char16_t *command;
    };

    CommandSnippetStore *store() const { return m_store; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *groupField() const { return m_group; }
    QPlainTextEdit *commandField() const { return m_command; }
    QPushButton *saveButton() const { return m_save; }
    QGroupBox *quickCommands() const { return m_quick; }
    SnippetListView *list() const { return m_list; }
    QLabel *placeholder() const { return m_placeholder; }
    // The confirmation while a snippet waits for it.
    QMessageBox *confirmation() const { return m_confirmation; }
    const std::optional<CommandSnippet> &dangerousSnippet() const { return m_dangerousSnippet; }

    void run(const CommandSnippet &snippet);

private:
    void updateSave();
    void updateConnected();
    void updatePlaceholder();
    void save();
    void setDangerousSnippet(const std::optional<CommandSnippet> &snippet);

    QPointer<TerminalSession> m_session;
    CommandSnippetStore *m_store;
    std::optional<CommandSnippet> m_dangerousSnippet;
    QPointer<QMessageBox> m_confirmation;

    QLineEdit *m_name;
    QLineEdit *m_group;
    QPlainTextEdit *m_command;
    QPushButton *m_save;
    QGroupBox *m_quick;
    SnippetListView *m_list;
    QLabel *m_placeholder;
};
