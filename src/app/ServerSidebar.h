#pragma once
// The first column of the window: the catalogue of saved servers, one
// section per group, under a search field and the kind filter, with the
// add menu and the edit button below. Selecting a row writes the store's
// selection; a double click asks for a new tab; each row and each section
// header has its menu. The list is rebuilt from the store on every change
// (nothing is cached). The rows are one list for the keyboard: Tab reaches
// it, Up/Down/Home/End move the selection over the rows as they stand
// (across groups), Return does what a double click does and the menu key
// opens the selected row's menu; Escape in the search field empties it.
// The search text, the filter and the state of the
// three group dialogs are the sidebar's own and live as long as the window.

#include "ServerListOrder.h"
#include "ServerProfile.h"
#include "SidebarServerFilter.h"
#include "ViewDialog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class EmptyStateView;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ServerRow;
class SegmentedControl;
class ServerStore;

// What the sidebar asks of the window (its connection flow and editor).
struct SidebarActions {
    std::function<void(const ServerProfile &)> connectServer; // without forcing a new tab
    std::function<void(const ServerProfile &)> requestNewTab;
    std::function<void(const ServerProfile &)> edit;
    // "正在连接…" while a tab of the server connects, else nothing.
    std::function<std::optional<QString>(const ServerProfile &)> loadingMessage;
    // Some tab of the server is connected.
    std::function<bool(const ServerProfile &)> active;
    // The open panel of the import; nothing when the user cancels.
    std::function<std::optional<QString>(QWidget *parent)> chooseSSHConfig;
};

class ServerSidebar : public QWidget {
    Q_OBJECT
public:
    ServerSidebar(ServerStore *store, SidebarActions actions, QWidget *parent = nullptr);
    ~ServerSidebar() override;

    const QString &serverSearch() const { return m_serverSearch; }
    void setServerSearch(const QString &text);
    SidebarServerFilter serverFilter() const { return m_serverFilter; }
    void setServerFilter(SidebarServerFilter filter);

    // The group dialogs' state (shown while set; see dialogs()).
    bool isPresentingGroupEditor() const { return m_isPresentingGroupEditor; }
    const QString &newGroupName() const { return m_newGroupName; }
    const std::optional<QString> &groupBeingRenamed() const { return m_groupBeingRenamed; }
    const QString &renamedGroupName() const { return m_renamedGroupName; }
    const std::optional<QString> &groupPendingDeletion() const { return m_groupPendingDeletion; }

    // The menu actions, as the menus run them.
    void presentNewGroup();
    void presentRenameGroup(const QString &group);
    void presentDeleteGroup(const QString &group);
    // "导入 SSH Config": the open panel, then importSSHConfigFile.
    void importSSHConfig();
    void importSSHConfigFile(const QString &path);

    // "新建分组", "重命名分组", "删除分组？", in that order.
    QList<ViewDialog> dialogs();

    // The sections as listed now, and the rows by server id.
    const QList<ServerListOrder::Section> &sections() const { return m_sections; }
    ServerRow *row(const QUuid &serverID) const;
    // The one focusable list that holds the rows.
    QWidget *rowList() const;
    QMenu *rowMenu(const ServerProfile &server);
    QMenu *groupMenu(const QString &group);
    // The empty-state panel's title, or nothing when none lies over the list.
    std::optional<QString> emptyStateTitle() const;

public Q_SLOTS:
    // Re-reads the store and the window's tabs.
    void refresh();
    // Only the rows' connected marks and loading messages.
    void refreshRowStates();

Q_SIGNALS:
    void dialogStateChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool listKeyPressed(const QKeyEvent *event);
    ServerRow *selectedRow() const;
    void showSelectedRowMenu();
    void showRowMenu(ServerRow *row, const QPoint &at);
    void listFocusChanged();
    QWidget *buildFilterBar();
    QWidget *buildBottomBar();
    QWidget *sectionHeader(const QString &group);
    void updateEmptyState();
    void updateSelection();
    void setNewGroupName(const QString &name);

    ServerStore *m_store;
    SidebarActions m_actions;

    QString m_serverSearch;
    SidebarServerFilter m_serverFilter = SidebarServerFilter::all;
    bool m_isPresentingGroupEditor = false;
    QString m_newGroupName;
    std::optional<QString> m_groupBeingRenamed;
    QString m_renamedGroupName;
    std::optional<QString> m_groupPendingDeletion;

    QList<ServerListOrder::Section> m_sections;
    QList<ServerRow *> m_rows;
    // The row last announced as focused, so that a rebuild says nothing new.
    std::optional<QUuid> m_announcedID;

    QLineEdit *m_search;
    SegmentedControl *m_filterButtons;
    QScrollArea *m_scroll;
    QFrame *m_listFocusFrame;
    QWidget *m_list = nullptr;
    EmptyStateView *m_emptyState;
    QToolButton *m_editButton;
};
