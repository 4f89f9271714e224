#pragma once
// The row of tabs over the workspace: one SessionTabButton per open tab in
// tab order, then the new-tab menu of every saved server by group. The
// strip decides each tab's title (the user's alias for the tab, else the
// profile's tab alias, else its name, from the saved profile while its
// host, port and user still match the tab's copy), keeps the aliases of
// this window in memory only, and asks for them in "当前标签别名".
//
// By keyboard the row of tabs is one Tab stop with one tab marked (the
// shown one when the keyboard arrives): the arrows, Home and End move the
// mark, Return or Space shows the marked tab, and the menu key or
// Shift+F10 opens its menu. Ctrl+PgUp and Ctrl+PgDn show the previous and
// next tab from anywhere in the window, round at either end.

#include "ServerProfile.h"
#include "ViewDialog.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;
class ServerStore;
class SessionTab;
class SessionTabButton;

class SessionTabStrip : public QWidget {
    Q_OBJECT
public:
    // requestNewTab: the window's confirmed new-tab request.
    SessionTabStrip(ServerStore *store, std::function<void(const ServerProfile &)> requestNewTab,
                    QWidget *parent = nullptr);

    // The profile a tab shows: the saved one with its id while host, port
    // and user still equal the tab's copy, else the copy.
    static ServerProfile displayProfile(const QList<ServerProfile> &servers, const ServerProfile &tabProfile);
    QString title(const SessionTab *tab) const;

    const QHash<QUuid, QString> &nicknames() const { return m_nicknames; }
    const std::optional<QUuid> &renamingTab() const { return m_renamingTab; }
    const QString &tabNameDraft() const { return m_tabNameDraft; }

    // The button of a tab, by its session id.
    SessionTabButton *button(const QUuid &sessionID) const;
    QList<SessionTabButton *> buttons() const { return m_buttons; }
    QToolButton *newTabButton() const { return m_newTab; }
    QMenu *newTabMenu() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // The tab the keyboard's mark is on (while the strip has the focus).
    SessionTabButton *markedButton() const;
    // Shows the tab step places after the shown one, round at the ends.
    void selectAdjacent(int step);

    // "当前标签别名".
    QList<ViewDialog> dialogs();

    // Asked before a tab's × closes it: calls close to go on, or not at all.
    using CloseGuard = std::function<void(SessionTab *tab, std::function<void()> close)>;
    void setCloseGuard(CloseGuard guard) { m_closeGuard = std::move(guard); }

public Q_SLOTS:
    void refresh();

Q_SIGNALS:
    void dialogStateChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void mark(int index);
    void refreshMark();
    void showMarkedMenu();
    int markedIndex() const;
    void rebuildMenu();
    void scrollToSelection();
    void closeTab(SessionTab *tab);
    void beginRename(SessionTab *tab);

    ServerStore *m_store;
    std::function<void(const ServerProfile &)> m_requestNewTab;
    CloseGuard m_closeGuard;
    QHash<QUuid, QString> m_nicknames;
    std::optional<QUuid> m_renamingTab;
    QString m_tabNameDraft;
    std::optional<QUuid> m_marked;

    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QList<SessionTabButton *> m_buttons;
    QToolButton *m_newTab;
};
