#pragma once
// The snippet panel the terminal pane opens with "命令片段": the form that
// adds a snippet (name, group, command) and the list of saved snippets by
// group, each with "发送" and "删除". What "发送" does (send at once, or ask
// first, and whether the panel closes) is the host's run action.
//
// The panel opens with the name field focused and no default button, so
// Return never sends a snippet that the user did not pick.

#include "CommandSnippet.h"

#include <QDialog>
#include <functional>

class CommandSnippetStore;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SnippetForm;
class SnippetListView;

class CommandSnippetView : public QDialog {
    Q_OBJECT
public:
    CommandSnippetView(CommandSnippetStore *store, std::function<void(const CommandSnippet &)> run,
                       const QString &name, const QString &command, const QString &group, QWidget *parent = nullptr);

    SnippetForm *form() const { return m_form; }
    QLineEdit *nameField() const;
    QLineEdit *groupField() const;
    QPlainTextEdit *commandField() const;
    QPushButton *saveButton() const;
    QPushButton *closeButton() const { return m_close; }
    SnippetListView *list() const { return m_list; }

private:
    std::function<void(const CommandSnippet &)> m_run;
    SnippetForm *m_form;
    QPushButton *m_close;
    SnippetListView *m_list;
};
