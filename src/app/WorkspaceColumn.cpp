/*
 * Shows a welcome page or a tab page depending on whether the store has sessions, and rebuilds the
 * tab page's content when the selected session changes. Store signals lead to refresh(), which
 * compares the selected session's id with m_contentID and, on a difference, deletes the old view
 * before building the next. File managers outlive their workbench by moving into
 * m_keptFileManagers under their session's id, parented to m_keeper; callbacks handed to each
 * WorkbenchView put them in and take them out. Closed tabs' entries are swept only after the old
 * view is deleted, since that deletion may add one.
 */
#include "WorkspaceColumn.h"

#include "Divider.h"
#include "DualPaneFileManagerView.h"
#include "RDPDesktopView.h"
#include "RDPFileTransferSheet.h"
#include "ServerStore.h"
#include "SessionTab.h"
#include "SessionTabStrip.h"
#include "PlainMessageBox.h"
#include "StopTransfersQuestion.h"
#include "TerminalPane.h"
#include "TerminalSession.h"
#include "WelcomeView.h"
#include "WorkbenchView.h"
#include "WorkspaceToolTab.h"

#include <QDialog>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int tabStripHeight = 50;

} // namespace

WorkspaceColumn::WorkspaceColumn(ServerStore *store, CommandSnippetStore *snippets, WorkspaceActions actions,
                                 QWidget *parent)
    : QWidget(parent), m_store(store), m_snippets(snippets), m_actions(std::move(actions)), m_tools(new WorkspaceToolState(this))
{
    setObjectName(u"workspaceColumn"_s);
    // Not added to the stacked layout, so no page switch can show it or the views parented to it.
    m_keeper = new QWidget(this);
    m_keeper->setObjectName(u"keptFileManagers"_s);
    m_keeper->hide();
    m_pages = new QStackedLayout(this);
    m_welcome = new WelcomeView(m_store->selectedServer(), [this] { welcomeAction(); });
    m_pages->addWidget(m_welcome);

    auto *tabs = new QWidget;
    m_tabPage = new QVBoxLayout(tabs);
    m_tabPage->setContentsMargins(0, 0, 0, 0);
    m_tabPage->setSpacing(0);
    m_strip = new SessionTabStrip(m_store, m_actions.requestNewTab);
    m_strip->setCloseGuard([this](SessionTab *tab, std::function<void()> close) {
        const std::optional<QString> activity = transferActivity(tab->id());
        if (!activity) {
            close();
            return;
        }
        // One question at a time: while it is open, closing another busy tab is ignored. The
        // QPointer clears itself once the dialog is destroyed.
        if (m_closeQuestion)
            return;
        m_closeQuestion = StopTransfersQuestion::ask(
            window(), u"停止传输并关闭标签？"_s,
            m_strip->title(tab) + u"："_s + *activity + u"\n关闭标签会停止正在进行的传输，并放弃等待中的项目。"_s,
            u"停止并关闭标签"_s, std::move(close));
    });
    m_strip->setFixedHeight(tabStripHeight);
    m_tabPage->addWidget(m_strip);
    m_tabPage->addWidget(new Divider);
    auto *holder = new QWidget;
    m_contentLayout = new QVBoxLayout(holder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_tabPage->addWidget(holder, 1);
    m_pages->addWidget(tabs);

    connect(m_store, &ServerStore::sessionsChanged, this, &WorkspaceColumn::refresh);
    connect(m_store, &ServerStore::selectedSessionIDChanged, this, &WorkspaceColumn::refresh);
    connect(m_store, &ServerStore::selectedServerIDChanged, this, &WorkspaceColumn::refreshWelcome);
    connect(m_store, &ServerStore::serversChanged, this, &WorkspaceColumn::refreshWelcome);
    // The first state is read from the store directly, once the pages and the content layout that
    // refresh() uses exist.
    refresh();
}

// Left to ~QWidget, the child views would be deleted after m_keptFileManagers is gone, and a
// workbench's keepFileManager callback would write into a destroyed hash. Deleted first, the shown
// view may still add an entry, which the loop then deletes.
WorkspaceColumn::~WorkspaceColumn()
{
    // The content may hand its file manager over: while the keeper is here.
    delete m_content.data();
    for (const QPointer<DualPaneFileManagerView> &kept : std::as_const(m_keptFileManagers))
        delete kept.data();
    m_keptFileManagers.clear();
}

QList<QWidget *> WorkspaceColumn::focusRegions() const
{
    QList<QWidget *> regions{m_strip};
    if (auto *workbench = qobject_cast<WorkbenchView *>(m_content.data()))
        regions << workbench->focusRegions();
    return regions;
}

bool WorkspaceColumn::showsWelcome() const { return m_pages->currentWidget() == m_welcome; }

QList<ViewDialog> WorkspaceColumn::dialogs()
{
    QList<ViewDialog> dialogs = m_strip->dialogs();
    // The sheet belongs to its tab's view: it shows only while that tab is
    // the selected one.
    dialogs.append({u"rdpFileTransfer"_s,
                    [this]() -> std::optional<QString> {
                        if (TerminalSession *session = transferSession())
                            return uuidText(session->id());
                        return std::nullopt;
                    },
                    [this](QWidget *parent) -> QDialog * {
                        return new RDPFileTransferSheet(transferSession(), parent);
                    },
                    [this] {
                        // If another tab is selected by now, transferSession() is null and the
                        // stored id stays, so it counts again once its own tab is selected.
                        if (TerminalSession *session = transferSession())
                            setFileTransferPresented(session->id(), false);
                    }});
    return dialogs;
}

QWidget *WorkspaceColumn::keyboardTarget() const
{
    if (auto *workbench = qobject_cast<WorkbenchView *>(m_content))
        return workbench->pane()->terminal();
    if (auto *desktop = qobject_cast<RDPDesktopView *>(m_content))
        return desktop->keyboardTarget();
    return nullptr;
}

TerminalSession *WorkspaceColumn::transferSession() const
{
    if (!m_actions.transferSessionID)
        return nullptr;
    const std::optional<QUuid> id = m_actions.transferSessionID();
    auto *session = qobject_cast<TerminalSession *>(m_store->selectedSession());
    // The stored id counts only while it names the selected tab and that tab is RDP.
    if (!id || !session || session->id() != *id || session->profile().connectionProtocol != ConnectionProtocol::rdp)
        return nullptr;
    return session;
}

void WorkspaceColumn::setFileTransferPresented(const QUuid &id, bool presented)
{
    if (!m_actions.setTransferSessionID || !m_actions.transferSessionID)
        return;
    // Closing clears only its own id: if the window now holds tab B's, a late close from tab A
    // changes nothing.
    if (presented)
        m_actions.setTransferSessionID(id);
    else if (m_actions.transferSessionID() == id)
        m_actions.setTransferSessionID(std::nullopt);
}

DualPaneFileManagerView *WorkspaceColumn::keptFileManager(const QUuid &sessionID) const
{
    // A missing entry and a view destroyed meanwhile both come out as null.
    return m_keptFileManagers.value(sessionID).data();
}

std::optional<QString> WorkspaceColumn::transferActivity(const QUuid &sessionID) const
{
    // The keeper is asked first even for the shown tab: with the commands tool picked, a busy file
    // manager waits there, and toolContent() is a widget the cast turns into null.
    DualPaneFileManagerView *files = keptFileManager(sessionID);
    if (!files && m_contentID == sessionID) {
        if (auto *workbench = qobject_cast<WorkbenchView *>(m_content.data()))
            files = qobject_cast<DualPaneFileManagerView *>(workbench->toolContent());
    }
    return files ? files->transferActivity() : std::nullopt;
}

std::optional<QString> WorkspaceColumn::allTransferActivity() const
{
    QStringList lines;
    for (const SessionTab *tab : m_store->sessions()) {
        if (const std::optional<QString> activity = transferActivity(tab->id()))
            lines << m_strip->title(tab) + u"："_s + *activity;
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

void WorkspaceColumn::dropKeptFileManagersOfClosedTabs()
{
    for (auto it = m_keptFileManagers.begin(); it != m_keptFileManagers.end();) {
        const bool open = std::ranges::any_of(m_store->sessions(),
                                              [&](const SessionTab *tab) { return tab->id() == it.key(); });
        // An entry stays only if its tab is open and its view still exists; for a view already
        // destroyed, the delete below does nothing and just the entry goes.
        if (open && it.value()) {
            ++it;
            continue;
        }
        // Its tab closed: it ends as an open one would (shut down).
        delete it.value().data();
        it = m_keptFileManagers.erase(it);
    }
}

void WorkspaceColumn::refreshWelcome() { m_welcome->setServer(m_store->selectedServer()); }

void WorkspaceColumn::welcomeAction()
{
    const std::optional<ServerProfile> selected = m_store->selectedServer();
    // With no server selected, the editor opens with no server set for editing.
    if (!selected) {
        m_store->setEditingServer(std::nullopt);
        m_store->setPresentingEditor(true);
        return;
    }
    if (m_actions.connectServer)
        m_actions.connectServer(*selected);
}

void WorkspaceColumn::refresh()
{
    refreshWelcome();
    if (m_store->sessions().isEmpty()) {
        m_pages->setCurrentWidget(m_welcome);
    } else {
        m_pages->setCurrentIndex(1);
    }
    SessionTab *selected = m_store->selectedSession();
    const std::optional<QUuid> id = selected ? std::optional(selected->id()) : std::nullopt;
    // Same tab and its view still alive, or no tab before and none now: nothing to rebuild. A view
    // destroyed elsewhere leaves m_content null and is built again.
    if (id == m_contentID && (m_content || !id)) {
        dropKeptFileManagersOfClosedTabs();
        return;
    }
    // Another tab: its view and all its view state go (but its file manager
    // waits in the keeper); the session stays in the store.
    delete m_content.data();
    m_contentID = id;
    // Going from tab A to B, A's file manager has just been stored under A's id. If A is still
    // open it stays; if A was closed, it is deleted here. An entry for B survives for the new
    // workbench to take.
    dropKeptFileManagersOfClosedTabs();
    if (!selected)
        return;
    QWidget *content = nullptr;
    const ServerProfile profile = selected->profile();
    auto *session = qobject_cast<TerminalSession *>(selected);
    // The view may call reconnect after the tab is destroyed; the guarded pointer makes that a
    // no-op.
    QPointer<SessionTab> tab(selected);
    const auto reconnect = [this, tab] {
        if (tab && m_actions.reconnect)
            m_actions.reconnect(tab);
    };
    // Captures the profile as it was when the view was built; later changes in the store reach it
    // only with the next rebuild.
    const auto editConfiguration = [this, profile] {
        if (m_actions.edit)
            m_actions.edit(profile);
    };
    if (!session) {
        // An empty widget rather than null, so the check above finds content and does not rebuild
        // on each signal.
        content = new QWidget;
    } else if (profile.connectionProtocol == ConnectionProtocol::rdp) {
        RDPDesktopView::Actions actions;
        actions.reconnect = reconnect;
        actions.editConfiguration = editConfiguration;
        actions.setFileTransferPresented = [this, id = session->id()](bool presented) {
            setFileTransferPresented(id, presented);
        };
        content = new RDPDesktopView(session, std::move(actions));
    } else {
        WorkbenchView::Actions actions;
        actions.reconnect = reconnect;
        actions.editConfiguration = editConfiguration;
        actions.openDirectory = [this, profile](const QString &path) {
            if (m_actions.openDirectory)
                m_actions.openDirectory(path, profile);
        };
        actions.keepFileManager = [this, id = session->id()](DualPaneFileManagerView *view) {
            // A tab keeps at most one file manager, so an earlier one is deleted, unless it is the
            // very view being handed over.
            if (DualPaneFileManagerView *older = m_keptFileManagers.take(id); older && older != view)
                delete older;
            view->hide();
            // Reparenting takes the view out of the workbench's children; otherwise it would be
            // deleted along with the workbench.
            view->setParent(m_keeper);
            m_keptFileManagers.insert(id, view);
        };
        actions.takeFileManager = [this, id = session->id()]() -> DualPaneFileManagerView * {
            // take() also removes the entry, so a shown file manager is never swept or deleted as
            // a kept one. Null makes an SSH workbench build a new one.
            return m_keptFileManagers.take(id).data();
        };
        // The constructor already runs refreshTools(), so with the files tool open takeFileManager
        // is called before m_content is set. Sharing m_tools opens the new tab with the same tool
        // choice.
        content = new WorkbenchView(session, m_store->password(profile), m_tools, m_snippets, std::move(actions));
    }
    m_content = content;
    m_contentLayout->addWidget(content);
}
