#include "DialogPresenter.h"

#include <QDialog>
#include <QTimer>

DialogPresenter::DialogPresenter(QWidget *window) : QObject(window), m_window(window) {}

DialogPresenter::~DialogPresenter()
{
    if (m_dialog) {
        m_dialog->disconnect(this);
        delete m_dialog;
    }
}

void DialogPresenter::addDialog(ViewDialog dialog)
{
    m_dialogs.append(std::move(dialog));
}

QString DialogPresenter::currentName() const
{
    return m_current >= 0 && m_dialog ? m_dialogs[m_current].name : QString();
}

void DialogPresenter::close()
{
    if (m_dialog) {
        QDialog *dialog = m_dialog;
        m_dialog = nullptr;
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
        // The window takes the keyboard again, as after any sheet.
        if (m_window->isVisible())
            m_window->activateWindow();
    }
    m_current = -1;
    m_currentKey.clear();
}

void DialogPresenter::update()
{
    // A field cleared or set from inside a dialog's own action re-enters
    // here; finish this pass and run one more.
    if (m_updating) {
        m_again = true;
        return;
    }
    m_updating = true;
    do {
        m_again = false;
        if (m_current >= 0) {
            const std::optional<QString> key = m_dialogs[m_current].key();
            if (!key)
                close();
            else if (*key != m_currentKey)
                close(); // shown again below with the new content
            else
                continue;
        }
        for (int i = 0; i < m_dialogs.size(); ++i) {
            const std::optional<QString> key = m_dialogs[i].key();
            if (!key)
                continue;
            QDialog *dialog = m_dialogs[i].make(m_window);
            if (!dialog) {
                m_dialogs[i].clear();
                m_again = true;
                break;
            }
            m_current = i;
            m_currentKey = *key;
            m_dialog = dialog;
            dialog->setWindowModality(Qt::WindowModal);
            connect(dialog, &QDialog::finished, this, [this, dialog] {
                if (m_dialog != dialog)
                    return;
                const int closed = m_current;
                close();
                m_dialogs[closed].clear();
                update();
            });
            dialog->open();
            break;
        }
    } while (m_again);
    m_updating = false;
}
