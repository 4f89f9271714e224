#pragma once
// Shows the window's dialogs from state: each dialog belongs to one field
// (of the window or of the store) and is up exactly while that field is set.
// Fields are registered in the window's fixed order; when several are set
// the first one shows, and the next waits until it is cleared. Every way of
// closing a dialog (a button, Escape, the window manager) clears its field.
// A field that changes its key while its dialog is up (a new host-key
// prompt, a new message) gets a fresh dialog with the new content.

#include "ViewDialog.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class DialogPresenter : public QObject {
    Q_OBJECT
public:
    explicit DialogPresenter(QWidget *window);
    ~DialogPresenter() override;

    void addDialog(ViewDialog dialog);
    // Re-reads every field; call it whenever one of them may have changed.
    void update();

    // The dialog on screen and the name of its ViewDialog, for tests.
    QDialog *currentDialog() const { return m_dialog; }
    QString currentName() const;

private:
    void close();

    QWidget *m_window;
    QList<ViewDialog> m_dialogs;
    int m_current = -1;
    QString m_currentKey;
    QPointer<QDialog> m_dialog;
    bool m_updating = false;
    bool m_again = false;
};
