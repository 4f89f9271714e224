/*
 * Assembles the main window from a three-column splitter and connects it to the store, the
 * connection flow and the dialog presenter. User actions leave the columns through structs of
 * lambdas and end in the flow or the store; their change signals come back to refresh the rows,
 * the inspector, the checking overlay and the dialogs. Each dialog is described by a name, a
 * function giving its key while it is due, a builder and a closing function, so the state lives in
 * fields and not in the dialogs. The window also keeps its own Tab order and asks before quitting
 * or closing while transfers run.
 */
#include "ContentView.h"

#include "ConnectionLoadingOverlay.h"
#include "DialogPresenter.h"
#include "FileManagerSheet.h"
#include "EmptyStateView.h"
#include "HostKeyVerificationView.h"
#include "PlainMessageBox.h"
#include "SSHFolderChooser.h"
#include "SSHPrivateKeyFile.h"
#include "ServerEditor.h"
#include "ServerInspector.h"
#include "ServerSidebar.h"
#include "SessionTabStrip.h"
#include "StopTransfersQuestion.h"
#include "WindowFocusKeeper.h"
#include "WorkspaceColumn.h"
#include "ServerStore.h"
#include "TerminalSession.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Widths in pixels. The array below is indexed by splitter position, so its order must stay that
// of the columns: sidebar, workspace, inspector.
struct ColumnWidth {
    int minimum;
    int ideal;
};
constexpr ColumnWidth sidebarWidth{220, 260};
constexpr ColumnWidth workspaceWidth{500, 720};
constexpr ColumnWidth inspectorWidth{240, 280};
constexpr ColumnWidth widths[] = {sidebarWidth, workspaceWidth, inspectorWidth};

// The side columns at their ideal widths where the columns have room (the
// workspace keeps its minimum), else shrunk evenly towards their minimums;
// the workspace takes the rest.
QList<int> fittedSizes(int width)
{
    // How far the width falls below 500 + 260 + 280 = 1040, or 0 when there is room. At 1000 it is
    // 40: each side gives 20, and the result is 240, 500 and 260.
    const int shortfall = std::max(0, workspaceWidth.minimum + sidebarWidth.ideal + inspectorWidth.ideal - width);
    // Half of the shortfall, with the odd pixel taken from the sidebar: 39 splits into 20 and 19.
    // Each side can give 40 at most, so both are at their minimums from a width of 960 down.
    const int sidebarCut = std::min(sidebarWidth.ideal - sidebarWidth.minimum, (shortfall + 1) / 2);
    const int inspectorCut = std::min(inspectorWidth.ideal - inspectorWidth.minimum, shortfall - sidebarCut);
    const int sidebar = sidebarWidth.ideal - sidebarCut;
    const int inspector = inspectorWidth.ideal - inspectorCut;
    // Below 960 the workspace still gets 500, so the three sizes then add up to more than the
    // width.
    return {sidebar, std::max(workspaceWidth.minimum, width - sidebar - inspector), inspector};
}

// Whether a tab of the profile (by id, first match in tab order) is in the state.
bool hasTabInState(ServerStore *store, const QUuid &profileID, bool (ConnectionState::*test)() const)
{
    for (SessionTab *tab : store->sessions()) {
        // Tabs that are not a TerminalSession are skipped, so they never count for any state.
        auto *session = qobject_cast<TerminalSession *>(tab);
        if (session && session->profile().id == profileID && (session->state().*test)())
            return true;
    }
    return false;
}

// Adapts the store to the calls the flow knows. The lambdas hold the bare pointer, so the store
// must outlive the flow they are given to.
SessionTabs storeTabs(ServerStore *store)
{
    SessionTabs tabs;
    tabs.selectExisting = [store](const ServerProfile &profile) { return store->selectExistingSession(profile); };
    tabs.connectNew = [store](const ServerProfile &profile, const std::optional<QString> &directory) {
        store->connectNewSession(profile, directory);
    };
    tabs.hasConnectingTab = [store](const QUuid &profileID) {
        return hasTabInState(store, profileID, &ConnectionState::isConnecting);
    };
    tabs.reportMessage = [store](const QString &message) { store->setLastError(message); };
    return tabs;
}

QMessageBox *messageBox(QWidget *parent, const QString &title, const QString &text)
{
    return new PlainMessageBox(parent, title, text);
}

// The key of a dialog that is up while a value with an id is set.
template <typename T>
std::optional<QString> idKey(const std::optional<T> &value)
{
    if (!value)
        return std::nullopt;
    return uuidText(value->id);
}

} // namespace

ContentView::ContentView(ServerStore *store, CommandSnippetStore *snippets, ConnectionCheckers checkers,
                         QWidget *parent)
    : QMainWindow(parent), m_store(store)
{
    setObjectName(u"workspace"_s);
    setWindowTitle(u"Quellmark"_s);

    // Both exist before the columns are built, because the columns' actions call into the flow and
    // their signals are connected to the presenter.
    m_flow = new ConnectionFlow(std::move(checkers), storeTabs(store), this);
    m_dialogs = new DialogPresenter(this);

    m_columns = new QSplitter(Qt::Horizontal);
    m_columns->setObjectName(u"columns"_s);
    m_columns->setChildrenCollapsible(false);
    m_sidebar = new ServerSidebar(m_store, sidebarActions());
    m_columns->addWidget(m_sidebar);
    m_workspace = new WorkspaceColumn(m_store, snippets, workspaceActions());
    m_columns->addWidget(m_workspace);
    m_columns->addWidget(new QWidget); // the inspector, which setColumn() puts in
    // Only the workspace has a stretch factor, so it takes the change when the splitter itself
    // spreads a new width.
    for (int i = 0; i < 3; ++i) {
        m_columns->widget(i)->setMinimumWidth(widths[i].minimum);
        m_columns->setStretchFactor(i, i == 1 ? 1 : 0);
    }
    m_columns->setSizes({sidebarWidth.ideal, workspaceWidth.ideal, inspectorWidth.ideal});
    // Until the user moves a divider, every size of the window fits the
    // columns anew; after that the splitter keeps what they chose.
    m_columns->installEventFilter(this);
    // The splitter emits this for a dragged divider and not for setSizes(), so fitting the columns
    // does not switch off later fitting.
    connect(m_columns, &QSplitter::splitterMoved, this, [this] { m_columnsArranged = true; });
    // The minimum is the content's: the menu bar comes on top of it.
    m_columns->setMinimumSize(minimumContentSize);
    setCentralWidget(m_columns);
    // The ideal widths, as far as the screen has room for them.
    QSize initial(sidebarWidth.ideal + workspaceWidth.ideal + inspectorWidth.ideal, 720);
    // Each dimension is limited on its own: 1260 by 720 on a screen with 1100 by 900 available
    // becomes 1100 by 720.
    if (const QScreen *screen = this->screen())
        initial = initial.boundedTo(screen->availableGeometry().size());
    resize(initial);

    connect(m_flow, &ConnectionFlow::hostCheckChanged, this, &ContentView::updateCheck);
    // A change in any of these fields can make a dialog due or end one, so the presenter is told
    // to look again. The signals of the store, the sidebar and the tab strip below do the same.
    for (auto signal : {&ConnectionFlow::connectionIssueChanged, &ConnectionFlow::hostKeyPromptChanged,
                        &ConnectionFlow::serverPendingNewTabChanged})
        connect(m_flow, signal, m_dialogs, &DialogPresenter::update);
    for (auto signal : {&ServerStore::isPresentingEditorChanged, &ServerStore::lastErrorChanged})
        connect(m_store, signal, m_dialogs, &DialogPresenter::update);
    for (auto signal : {&ServerStore::serversChanged, &ServerStore::selectedServerIDChanged})
        connect(m_store, signal, this, &ContentView::refreshInspector);
    for (auto signal : {&ServerStore::sessionsChanged, &ServerStore::selectedSessionIDChanged})
        connect(m_store, signal, this, &ContentView::refreshInspector);
    connect(m_store, &ServerStore::sessionsChanged, this, &ContentView::watchSessions);

    connect(m_sidebar, &ServerSidebar::dialogStateChanged, m_dialogs, &DialogPresenter::update);
    connect(m_workspace->tabStrip(), &SessionTabStrip::dialogStateChanged, m_dialogs, &DialogPresenter::update);
    connect(m_flow, &ConnectionFlow::hostCheckChanged, m_sidebar, &ServerSidebar::refreshRowStates);
    // Names where the keyboard focus should go: the workspace's own target if it has one, else the
    // sidebar's rows.
    new WindowFocusKeeper(this, [this]() -> QWidget * {
        if (QWidget *target = m_workspace->keyboardTarget())
            return target;
        return m_sidebar->rowList();
    });
    installDialogs();
    refreshInspector();
    // A message the store has from start-up (an unreadable file) shows once the window is up.
    QMetaObject::invokeMethod(m_dialogs, &DialogPresenter::update, Qt::QueuedConnection);
}

ContentView::~ContentView()
{
    // Done in the destructor's body, while the overlay, the columns and the other children still
    // exist for updateCheck() to work on.
    m_flow->cancelCheck();
}

bool ContentView::checkingConnection() const { return m_flow->isChecking(); }

WorkspaceActions ContentView::workspaceActions()
{
    WorkspaceActions actions;
    // The false is forceNewSession: the flow may select a tab the profile already has and need not
    // open another.
    actions.connectServer = [this](const ServerProfile &profile) { m_flow->connectServer(profile, false); };
    actions.requestNewTab = [this](const ServerProfile &profile) { m_flow->requestNewTab(profile); };
    actions.edit = [this](const ServerProfile &profile) { edit(profile); };
    actions.reconnect = [this](SessionTab *tab) { reconnect(tab); };
    actions.openDirectory = [this](const QString &path, const ServerProfile &profile) {
        m_flow->openDirectory(path, profile);
    };
    // The id is kept in this window. The workspace reads and writes it through this pair, so each
    // write passes setTransferSessionID() with its signal and dialog update.
    actions.transferSessionID = [this] { return m_transferSessionID; };
    actions.setTransferSessionID = [this](const std::optional<QUuid> &id) { setTransferSessionID(id); };
    return actions;
}

SidebarActions ContentView::sidebarActions()
{
    SidebarActions actions;
    actions.connectServer = [this](const ServerProfile &profile) { m_flow->connectServer(profile, false); };
    actions.requestNewTab = [this](const ServerProfile &profile) { m_flow->requestNewTab(profile); };
    actions.edit = [this](const ServerProfile &profile) { edit(profile); };
    actions.loadingMessage = [this](const ServerProfile &profile) { return m_flow->loadingMessage(profile); };
    actions.active = [this](const ServerProfile &profile) {
        return hasTabInState(m_store, profile.id, &ConnectionState::isConnected);
    };
    actions.chooseSSHConfig = [](QWidget *parent) {
        return SSHFolderChooser::choose(parent, {u"选择 SSH Config"_s, QString(), u"config"_s});
    };
    return actions;
}

// Each tab's state reaches the sidebar's rows and the inspector.
void ContentView::watchSessions()
{
    for (SessionTab *tab : m_store->sessions()) {
        if (auto *session = qobject_cast<TerminalSession *>(tab)) {
            // This runs over all tabs at every change of the list. Without UniqueConnection a tab
            // that stays open would gain another connection each time and refresh everything
            // several times per state change. It needs a member function as the slot; a lambda
            // cannot be compared.
            connect(session, &TerminalSession::stateChanged, this, &ContentView::sessionStatesChanged,
                    Qt::UniqueConnection);
        }
    }
    // A tab that was added or removed can change a row's state without any stateChanged, so the
    // refresh also runs here.
    sessionStatesChanged();
}

void ContentView::sessionStatesChanged()
{
    m_sidebar->refreshRowStates();
    refreshInspector();
}

// The window's dialogs, in the order that decides which one shows first when
// several fields are set at once. The tab strip's alias alert belongs after
// the issue alert.
void ContentView::installDialogs()
{
    m_dialogs->addDialog(editorDialog());
    m_dialogs->addDialog(fileManagerDialog());
    m_dialogs->addDialog(connectionIssueDialog());
    for (const ViewDialog &dialog : m_workspace->dialogs())
        m_dialogs->addDialog(dialog);
    m_dialogs->addDialog(hostKeyDialog());
    m_dialogs->addDialog(storeMessageDialog());
    for (const ViewDialog &dialog : m_sidebar->dialogs())
        m_dialogs->addDialog(dialog);
    m_dialogs->addDialog(newTabDialog());
}

ViewDialog ContentView::editorDialog()
{
    return {u"serverEditor"_s,
            [this]() -> std::optional<QString> {
                if (!m_store->isPresentingEditor())
                    return std::nullopt;
                // The key is constant, so a change of the edited server alone does not make it a
                // different dialog. The builder reads that server once, which is why edit() sets
                // it before presenting.
                return u"editor"_s;
            },
            [this](QWidget *parent) -> QDialog * {
                // With no server being edited the editor gets neither a profile nor a password;
                // the password is looked up only for an existing profile.
                const std::optional<ServerProfile> profile = m_store->editingServer();
                std::optional<QString> password;
                if (profile)
                    password = m_store->password(*profile);
                return new ServerEditor(
                    profile, password, m_store->groups(),
                    [this](const ServerProfile &saved, const std::optional<QString> &remembered) {
                        m_store->save(saved, remembered);
                    },
                    &SSHPrivateKeyFile::validationError, parent);
            },
            [this] { m_store->setPresentingEditor(false); }};
}

ViewDialog ContentView::fileManagerDialog()
{
    return {u"fileManager"_s,
            [this] { return idKey(m_transferServer); },
            [this](QWidget *parent) -> QDialog * {
                // The builder may run only while the key function returns a value, since it
                // dereferences the field. The copy is needed too: the queued call below clears
                // m_transferServer and then still uses the profile.
                const ServerProfile profile = *m_transferServer;
                const auto openDirectory = [this, profile](const QString &path) {
                    // The sheet closes first; the tab opens after the menu
                    // that asked for it has gone.
                    QMetaObject::invokeMethod(
                        this,
                        [this, profile, path] {
                            setTransferServer(std::nullopt);
                            m_flow->openDirectory(path, profile);
                        },
                        Qt::QueuedConnection);
                };
                return new FileManagerSheet(profile, m_store->password(profile), openDirectory, parent);
            },
            [this] { setTransferServer(std::nullopt); }};
}

ViewDialog ContentView::connectionIssueDialog()
{
    return {u"connectionIssue"_s,
            [this]() -> std::optional<QString> {
                const auto &issue = m_flow->connectionIssue();
                if (!issue)
                    return std::nullopt;
                // The key joins id and message, so a retry that fails for another reason counts as
                // a new alert, while the same message for the same server keeps the same key.
                return uuidText(issue->server.id) + issue->message;
            },
            [this](QWidget *parent) -> QDialog * {
                const ConnectionFlow::ConnectionIssue issue = *m_flow->connectionIssue();
                auto *box = messageBox(parent, u"连接诊断"_s, ConnectionFlow::issueMessage(issue));
                box->setIcon(QMessageBox::Warning);
                auto *retry = box->addButton(u"重试"_s, QMessageBox::AcceptRole);
                auto *editButton = box->addButton(u"编辑配置"_s, QMessageBox::ActionRole);
                box->addButton(u"关闭"_s, QMessageBox::RejectRole);
                // buttonClicked comes before the box finishes (which clears the field).
                connect(box, &QMessageBox::buttonClicked, this,
                        [this, retry, editButton, server = issue.server](QAbstractButton *button) {
                            if (button == retry) {
                                m_flow->retryIssue();
                            } else if (button == editButton) {
                                // Clears the alert before the editor is asked for, so the two are
                                // not due together. The server was copied into the lambda because
                                // this call drops the flow's issue.
                                m_flow->clearIssue();
                                edit(server);
                            }
                        });
                return box;
            },
            [this] { m_flow->clearIssue(); }};
}

ViewDialog ContentView::hostKeyDialog()
{
    return {u"hostKey"_s,
            [this] { return idKey(m_flow->hostKeyPrompt()); },
            [this](QWidget *parent) -> QDialog * {
                // Refusing with the view's own action and closing the dialog in another way both
                // end in cancelPrompt(); only the second callback trusts the key.
                return new HostKeyVerificationView(
                    *m_flow->hostKeyPrompt(), [this] { m_flow->cancelPrompt(); }, [this] { m_flow->trustPrompt(); },
                    parent);
            },
            [this] { m_flow->cancelPrompt(); }};
}

ViewDialog ContentView::storeMessageDialog()
{
    // The message text is itself the key, so a different message counts as a new dialog and
    // clearing it ends the dialog.
    return {u"storeMessage"_s, [this] { return m_store->lastError(); },
            [this](QWidget *parent) -> QDialog * {
                auto *box = messageBox(parent, u"Quellmark"_s, *m_store->lastError());
                box->addButton(u"好"_s, QMessageBox::AcceptRole);
                return box;
            },
            [this] { m_store->setLastError(std::nullopt); }};
}

ViewDialog ContentView::newTabDialog()
{
    return {u"newTab"_s,
            [this] { return idKey(m_flow->serverPendingNewTab()); },
            [this](QWidget *parent) -> QDialog * {
                auto *box = messageBox(parent, u"新建连接标签？"_s,
                                       ConnectionFlow::newTabMessage(*m_flow->serverPendingNewTab()));
                auto *confirm = box->addButton(u"连接并打开标签"_s, QMessageBox::AcceptRole);
                box->addButton(u"取消"_s, QMessageBox::RejectRole);
                // Only the confirm button needs handling here. The other ways out reach
                // cancelNewTab() through the closing function, which also runs after a
                // confirmation.
                connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
                    if (button == confirm)
                        m_flow->confirmNewTab();
                });
                return box;
            },
            [this] { m_flow->cancelNewTab(); }};
}

// Brings the overlay in line with the flow's check: no overlay yet means a check has begun, an
// existing one gets the new texts, and one without a check is taken down.
// checkingConnectionChanged is sent at the beginning and the end, not for a new phase.
void ContentView::updateCheck()
{
    const auto &check = m_flow->hostCheck();
    if (check && !m_overlay) {
        // The overlay first, so it remembers the focus before the columns lose it.
        m_overlay = new ConnectionLoadingOverlay(this, check->server.name, check->phase,
                                                 [this] { m_flow->cancelCheck(); });
        m_columns->setEnabled(false);
        Q_EMIT checkingConnectionChanged(true);
    } else if (check) {
        m_overlay->setServerName(check->server.name);
        m_overlay->setPhase(check->phase);
    } else if (m_overlay) {
        // The columns come first, because a disabled widget cannot take the focus when the hold on
        // the input ends.
        m_columns->setEnabled(true);
        m_overlay->releaseInput();
        m_overlay->hide();
        // The cancel button's click leads here through cancelCheck(), so the overlay may be in the
        // middle of its own signal and cannot be deleted on the spot. The pointer is cleared at
        // once, so that a check starting before the deletion gets a new overlay.
        m_overlay->deleteLater();
        m_overlay = nullptr;
        Q_EMIT checkingConnectionChanged(false);
    }
}

void ContentView::setColumn(Column column, QWidget *content)
{
    // The values of Column serve as indexes into both the splitter and widths, so they must follow
    // the columns' order.
    const int index = int(column);
    content->setMinimumWidth(widths[index].minimum);
    delete placeColumn(index, content);
    // From here on refreshInspector() leaves the column alone and does not put the built-in
    // inspector over the caller's widget.
    if (column == Column::inspector)
        m_inspectorReplaced = true;
}

QWidget *ContentView::placeColumn(int index, QWidget *content)
{
    // Before the window is laid out the splitter's sizes are all zero:
    // keeping those would open every column at its minimum.
    const QList<int> sizes = m_columns->sizes();
    // The splitter gives the old widget back without a parent, so whoever calls placeColumn() has
    // to delete it.
    QWidget *old = m_columns->replaceWidget(index, content);
    if (m_columnsArranged)
        m_columns->setSizes(sizes);
    else
        fitColumns();
    return old;
}

void ContentView::fitColumns()
{
    // Three columns have two handles between them, and their width is not available to the
    // columns. With handles of 5 pixels, a splitter 1010 wide has 1000 to share out.
    const int handles = 2 * m_columns->handleWidth();
    if (m_columns->width() > handles)
        m_columns->setSizes(fittedSizes(m_columns->width() - handles));
    else
        m_columns->setSizes({sidebarWidth.ideal, workspaceWidth.ideal, inspectorWidth.ideal});
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_columns && event->type() == QEvent::Resize && !m_columnsArranged)
        fitColumns();
    return QMainWindow::eventFilter(watched, event);
}

QWidget *ContentView::column(Column column) const { return m_columns->widget(int(column)); }

void ContentView::edit(const ServerProfile &profile)
{
    // The profile passed in may be an older copy, for example the one a tab was opened with. The
    // store's current one with the same id is preferred; the copy serves when the store has none.
    m_store->setEditingServer(m_store->server(profile.id).value_or(profile));
    m_store->setPresentingEditor(true);
}

void ContentView::reconnect(SessionTab *session)
{
    const ServerProfile profile = m_store->server(session->profile().id).value_or(session->profile());
    // A QPointer, because the host check finishes later and the tab may be gone by then; the
    // continuation then does nothing. Other protocols skip the check and reconnect at once.
    QPointer<SessionTab> tab(session);
    const auto reconnectTab = [this, tab, profile] {
        if (tab)
            m_store->reconnect(tab, profile);
    };
    if (profile.connectionProtocol != ConnectionProtocol::ssh)
        reconnectTab();
    else
        m_flow->verifyHost(profile, reconnectTab);
}

std::optional<ServerProfile> ContentView::inspectedProfile() const
{
    // A selected tab wins over the selection in the sidebar, and it shows the profile the tab
    // itself holds.
    if (SessionTab *selected = m_store->selectedSession())
        return selected->profile();
    return m_store->selectedServer();
}

void ContentView::transfer(const ServerProfile &profile)
{
    switch (profile.connectionProtocol) {
    case ConnectionProtocol::ssh:
        // Setting the server is what makes the file manager due, so the sheet cannot appear before
        // the host has passed the check.
        m_flow->verifyHost(profile, [this, profile] { setTransferServer(profile); });
        break;
    case ConnectionProtocol::rdp:
        // The transfer belongs to a running tab here, so nothing happens unless the selected tab
        // is one of this profile.
        if (SessionTab *selected = m_store->selectedSession(); selected && selected->profile().id == profile.id) {
            setTransferSessionID(selected->id());
        }
        break;
    case ConnectionProtocol::telnet:
        break;
    }
}

void ContentView::setTransferSessionID(const std::optional<QUuid> &id)
{
    // Setting the id it already has sends no signal, so a listener that writes the same value back
    // starts no loop.
    if (m_transferSessionID == id)
        return;
    m_transferSessionID = id;
    Q_EMIT transferSessionIDChanged();
    m_dialogs->update();
}

void ContentView::setTransferServer(std::optional<ServerProfile> server)
{
    m_transferServer = std::move(server);
    m_dialogs->update();
}

void ContentView::requestQuit(std::function<void()> quit)
{
    // The text serves as both the test and the wording: nothing means no transfer is active, and
    // quit runs before this function returns.
    const std::optional<QString> activity = m_workspace->allTransferActivity();
    if (!activity) {
        quit();
        return;
    }
    // One question at a time: a second request is dropped together with its callback, and the
    // first one's callback stays in force.
    if (m_quitQuestion)
        return;
    m_quitQuestion = StopTransfersQuestion::ask(
        this, u"停止传输并退出？"_s,
        *activity + u"\n退出 Quellmark 会停止正在进行的传输，并放弃等待中的项目。"_s, u"停止并退出"_s,
        std::move(quit));
}

QList<QWidget *> ContentView::tabStops(QWidget *including) const
{
    QList<QWidget *> regions{m_columns->widget(0)};
    // The workspace's regions stand before the workspace itself. With two of them the ranks are
    // sidebar 0, regions 1 and 2, workspace 3, inspector 4. After setColumn() has put another
    // widget in the middle, there are no such regions to ask for.
    if (m_columns->widget(1) == m_workspace)
        regions << m_workspace->focusRegions();
    regions << m_columns->widget(1) << m_columns->widget(2);
    // The widget's nearest enclosing region; the rest of the window first.
    const auto rank = [&regions](const QWidget *w) {
        // Walks up from the widget, so the innermost region decides: a field in the first region
        // gets 1, not the workspace's 3.
        for (; w; w = w->parentWidget()) {
            if (const qsizetype at = regions.indexOf(w); at >= 0)
                return at;
        }
        return qsizetype(-1);
    };
    QList<std::pair<qsizetype, QWidget *>> stops;
    // Qt's chain keeps the order in which each region's widgets were built.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // A widget with a focus proxy is left out, as the focus would go on to the proxy, which is
        // a stop of its own if it qualifies.
        const bool stop = (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled()
            && w->isVisibleTo(this) && !w->focusProxy();
        // The widget in including is kept even if Tab would not stop there, so that the caller can
        // find its place in the order. Children that are windows of their own, such as dialogs,
        // are left out.
        if ((stop || w == including) && w->window() == this)
            stops.append({rank(w), w});
    }
    // The sort must be stable: widgets of equal rank keep their order from the focus chain.
    std::ranges::stable_sort(stops, {}, &std::pair<qsizetype, QWidget *>::first);
    QList<QWidget *> ordered;
    for (const auto &stop : std::as_const(stops))
        ordered << stop.second;
    return ordered;
}

// Replaces Qt's single chain with the order of tabStops(). It returns false when there is no stop
// other than the current widget, which tells Qt that the focus did not move.
bool ContentView::focusNextPrevChild(bool next)
{
    QWidget *current = focusWidget();
    const QList<QWidget *> stops = tabStops(current);
    const qsizetype at = stops.indexOf(current);
    const qsizetype count = stops.size();
    QWidget *target = nullptr;
    for (qsizetype step = 1; step <= count && !target; ++step) {
        // Wraps at both ends; adding count again keeps the remainder from being negative. With
        // five stops, forward from 4 gives 5 % 5 = 0, and back from 0 gives (-1 + 5) % 5 = 4.
        // Without a current place, forward begins at the first stop and backward at the last. An
        // empty list never enters the loop, so there is no division by zero.
        const qsizetype i = at < 0 ? (next ? step - 1 : count - step) : ((at + (next ? step : -step)) % count + count) % count;
        if (stops[i] != current)
            target = stops[i];
    }
    if (!target)
        return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A stop inside a scrolling area comes into view, as Qt's own order does.
    for (QWidget *w = target->parentWidget(); w && w != this; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            area->ensureWidgetVisible(target, 0, 0);
    }
    return true;
}

void ContentView::closeEvent(QCloseEvent *event)
{
    // The window's close button ends every tab: not while transfers run
    // without a word.
    if (!m_closeConfirmed && m_workspace->allTransferActivity()) {
        // This close is refused and the question takes over. Confirming sets the flag and calls
        // close() again, which then passes the test above even though transfers still run.
        event->ignore();
        requestQuit([this] {
            m_closeConfirmed = true;
            close();
        });
        return;
    }
    m_flow->cancelCheck();
    QMainWindow::closeEvent(event);
}

void ContentView::refreshInspector()
{
    if (m_inspectorReplaced)
        return;
    const std::optional<ServerProfile> shown = inspectedProfile();
    const int index = int(Column::inspector);
    QWidget *content = nullptr;
    if (!shown) {
        // The empty view is recognised by the name given to it below. The constructor's
        // placeholder has no name, so the first refresh replaces it.
        if (m_columns->widget(index)->objectName() == u"inspectorEmpty"_s)
            return;
        auto *empty = new EmptyStateView(u"sidebar.right"_s, u"选择服务器"_s);
        empty->setObjectName(u"inspectorEmpty"_s);
        content = empty;
    } else {
        const bool connected = hasTabInState(m_store, shown->id, &ConnectionState::isConnected);
        SessionTab *selected = m_store->selectedSession();
        const bool hasRDPTab = selected && selected->profile().connectionProtocol == ConnectionProtocol::rdp;
        if (m_inspector) {
            // An inspector that exists gets the new values in place, so it is not rebuilt at each
            // change of a tab's state.
            m_inspector->setInputs(*shown, connected, hasRDPTab);
            return;
        }
        ServerInspectorActions actions;
        actions.passwordProvider = [this](const ServerProfile &profile) { return m_store->password(profile); };
        actions.connect = [this](const ServerProfile &profile) { m_flow->connectServer(profile, false); };
        actions.transfer = [this](const ServerProfile &profile) { transfer(profile); };
        actions.edit = [this](const ServerProfile &profile) { edit(profile); };
        m_inspector = new ServerInspector(*shown, connected, hasRDPTab, std::move(actions));
        content = m_inspector;
    }
    content->setMinimumWidth(widths[index].minimum);
    // Has to be asked before the exchange: afterwards the old column is out of the window and no
    // longer holds the focus.
    const bool hadFocus = m_columns->widget(index)->isAncestorOf(focusWidget());
    QWidget *old = placeColumn(index, content);
    // A replaced inspector leaves the view now: its monitor stops at once.
    if (old) {
        old->hide();
        // Deleted later, so that a handler of the old widget that may have led here can still
        // finish.
        old->deleteLater();
    }
    if (hadFocus)
        content->setFocus();
}
