#pragma once
// The snippet panel the terminal pane opens with "命令片段": a form that
// adds a snippet (name, group, command) and the list of saved snippets by
// group, each with "发送" and "删除". Saving always adds a new snippet. What
// "发送" does (send at once, or ask first, and whether the panel closes) is
// the host's run action.

#include "CommandSnippet.h"

#include <QDialog>
#include <functional>

class CommandSnippetStore;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SnippetListView;

class CommandSnippetView : public QDialog {
    Q_OBJECT
public:
    CommandSnippetView(CommandSnippetStore *store, std::function<void(const CommandSnippet &)> run,
                       const QString &name, const QString &command, const QString &group, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *groupField() const { return m_group; }
    QPlainTextEdit *commandField() const { return m_command; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *closeButton() const { return m_close; }
    SnippetListView *list() const { return m_list; }

private:
    void updateSave();
    void save();

    CommandSnippetStore *m_store;
    std::function<void(const CommandSnippet &)> m_run;
    QLineEdit *m_name;
    QLineEdit *m_group;
    QPlainTextEdit *m_command;
    QPushButton *m_save;
    QPushButton *m_close;
    SnippetListView *m_list;
};
