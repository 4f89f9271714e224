#pragma once
// The application's one window: three columns (server sidebar, workspace,
// inspector) in a splitter, the window's transient state, every dialog of
// the window in one fixed order, and the running connection check, which
// blocks the columns behind the overlay while it runs.
//
// The sidebar is the server list, the workspace the tabs with their
// workbenches and the inspector the shown server's facts, actions and live
// monitor ("选择服务器" while no server is shown). setColumn() puts another
// view in a column's place.

#include "ConnectionFlow.h"
#include "DialogPresenter.h"
#include "ServerProfile.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QUuid>
#include <functional>
#include <optional>

class ConnectionLoadingOverlay;
class QDialog;
class QSplitter;
class ServerStore;
class ServerInspector;
class ServerSidebar;
class SessionTab;
class CommandSnippetStore;
struct SidebarActions;
class WorkspaceColumn;
struct WorkspaceActions;

class ContentView : public QMainWindow {
    Q_OBJECT
public:
    enum class Column { sidebar, workspace, inspector };
    // Of the content below the menu bar.
    static constexpr QSize minimumContentSize{980, 640};

    // snippets: the application's one snippet store.
    ContentView(ServerStore *store, CommandSnippetStore *snippets,
                ConnectionCheckers checkers = ConnectionCheckers::system(), QWidget *parent = nullptr);
    ~ContentView() override;

    ServerStore *store() const { return m_store; }
    ServerSidebar *sidebar() const { return m_sidebar; }
    WorkspaceColumn *workspace() const { return m_workspace; }
    ConnectionFlow *flow() const { return m_flow; }
    DialogPresenter *dialogs() const { return m_dialogs; }

    // True while a connection check runs; the "新建服务器" command follows it.
    bool checkingConnection() const;

    // Replaces a column's content; the window takes ownership.
    void setColumn(Column column, QWidget *content);
    QWidget *column(Column column) const;

    // Opens the editor on the catalogue's current copy of profile (or on
    // profile itself when the catalogue no longer holds it).
    void edit(const ServerProfile &profile);
    // The catalogue's version of the tab's server, checked first when SSH.
    void reconnect(SessionTab *session);
    // The profile the inspector shows: the selected tab's copy, else the
    // sidebar's selection.
    std::optional<ServerProfile> inspectedProfile() const;
    // The inspector's transfer action.
    void transfer(const ServerProfile &profile);

    const std::optional<ServerProfile> &transferServer() const { return m_transferServer; }
    const std::optional<QUuid> &transferSessionID() const { return m_transferSessionID; }
    // While it names the selected RDP tab, that tab's file-transfer sheet shows.
    void setTransferSessionID(const std::optional<QUuid> &id);

    // Quitting (Ctrl+Shift+Q, the window's close button) while a tab's
    // transfers run or wait asks first; quit runs once it may go on.
    void requestQuit(std::function<void()> quit);
    // The open question before quitting, if any.
    QDialog *quitQuestion() const { return m_quitQuestion; }

Q_SIGNALS:
    void checkingConnectionChanged(bool checking);
    void transferSessionIDChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // One Tab order through the window, round in both directions: the
    // sidebar, the tab strip, the terminal pane's header and terminal, the
    // tool header, the tool area, the inspector. Widgets built later (a new
    // terminal, a tool) take their region's place, not the chain's end.
    bool focusNextPrevChild(bool next) override;

private:
    // Every dialog of the window, in its fixed order; one slot each.
    void installDialogs();
    ViewDialog editorDialog();
    ViewDialog fileManagerDialog();
    ViewDialog connectionIssueDialog();
    ViewDialog hostKeyDialog();
    ViewDialog storeMessageDialog();
    ViewDialog newTabDialog();
    SidebarActions sidebarActions();
    WorkspaceActions workspaceActions();
    void watchSessions();
    void sessionStatesChanged();
    void updateCheck();
    void refreshInspector();
    void setTransferServer(std::optional<ServerProfile> server);
    // Puts content in the column's place and hands back what was there.
    QWidget *placeColumn(int index, QWidget *content);
    void fitColumns();
    // The Tab stops in the window's order; including is listed even when
    // it is no stop, so that Tab from it knows where it is.
    QList<QWidget *> tabStops(QWidget *including) const;

    ServerStore *m_store;
    ServerSidebar *m_sidebar = nullptr;
    WorkspaceColumn *m_workspace = nullptr;
    ConnectionFlow *m_flow;
    QPointer<QDialog> m_quitQuestion;
    bool m_closeConfirmed = false;
    DialogPresenter *m_dialogs;
    QSplitter *m_columns;
    QPointer<ConnectionLoadingOverlay> m_overlay;
    bool m_inspectorReplaced = false;
    // The user moved a divider: the columns keep their widths from then on.
    bool m_columnsArranged = false;
    QPointer<ServerInspector> m_inspector;
    std::optional<QUuid> m_inspectedID;

    std::optional<ServerProfile> m_transferServer;
    std::optional<QUuid> m_transferSessionID;
};
