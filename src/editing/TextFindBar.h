#pragma once
// The find and replace bar above the editor's text: incremental search as
// the needle is typed, next and previous match with wrap-around, replace
// and replace all (each one undo step). Case is ignored unless asked for.
// Searching runs on the model text, in UTF-16 offsets.

#include "TextEditorNavigation.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SearchableTextEditor;

class TextFindBar : public QWidget
{
    Q_OBJECT
public:
    explicit TextFindBar(QWidget *parent = nullptr);

    void setEditor(SearchableTextEditor *editor);

    // Shows the bar (with its replace row when asked) and gives the needle
    // field the keyboard, its text selected.
    void present(bool withReplace);
    void dismiss();
    // With an empty needle these show the bar instead.
    void findNext();
    void findPrevious();
    void replaceCurrent();
    void replaceAll();

    // The editor's text changed: the match count follows.
    void textChanged();

    bool replaceShown() const;
    QLineEdit *findField() const { return m_find; }
    QLineEdit *replaceField() const { return m_replace; }
    QString statusText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::CaseSensitivity caseSensitivity() const;
    void find(bool forward);
    void searchIncrementally();
    void select(const TextRange &range);
    void updateCount();

    SearchableTextEditor *m_editor = nullptr;
    QLineEdit *m_find = nullptr;
    QLineEdit *m_replace = nullptr;
    QLabel *m_status = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QWidget *m_replaceRow = nullptr;
    QString m_notice;
};
