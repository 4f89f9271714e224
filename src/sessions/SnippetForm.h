#pragma once
// The form that adds a snippet, in the snippet panel and in the commands
// tool: "名称", "分组", "命令" (a field that grows from two to five lines)
// and "保存片段". Saving needs a name and a command beyond white space; it
// adds a new snippet with the texts as typed to the store and empties the
// name and the command, keeping the group for the next one.

#include <QString>
#include <QWidget>

class CommandSnippetStore;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class SnippetForm : public QWidget {
    Q_OBJECT
public:
    SnippetForm(CommandSnippetStore *store, const QString &name, const QString &command, const QString &group,
                QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *groupField() const { return m_group; }
    QPlainTextEdit *commandField() const { return m_command; }
    QPushButton *saveButton() const { return m_save; }

    // The save button's action; does nothing while saving is not possible.
    void save();

private:
    void updateSave();
    void fitCommandField();

    CommandSnippetStore *m_store;
    QLineEdit *m_name;
    QLineEdit *m_group;
    QPlainTextEdit *m_command;
    QPushButton *m_save;
};
