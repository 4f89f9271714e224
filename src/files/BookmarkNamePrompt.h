#pragma once
// The sheet that asks for a bookmark's name: the directory as listed, one
// name field, and a message under it when the store refuses the name (the
// sheet then stays open with what was typed). "保存" is disabled while the
// name is blank; Return saves, Escape cancels.

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

struct BookmarkDraft {
    QString path;
    QString name;
    bool isRename = false;
};

class BookmarkNamePrompt : public QDialog
{
    Q_OBJECT
public:
    // save answers whether the bookmark was stored.
    BookmarkNamePrompt(const BookmarkDraft &draft, std::function<bool(const QString &)> save,
                       QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }

    // The name a new bookmark of path proposes: "/" for the root, else the
    // last component, a trailing "/" ignored.
    static QString proposedName(const QString &path);

private:
    void trySave();

    std::function<bool(const QString &)> m_saveAction;
    QLineEdit *m_field;
    QLabel *m_error;
    QPushButton *m_save;
    QPushButton *m_cancel;
};
