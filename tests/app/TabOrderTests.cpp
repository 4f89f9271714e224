// The window's one Tab order through its regions (sidebar, tab strip, the
// terminal pane's header, the terminal, the tool header, the tool area,
// the inspector), round in both directions, a visible mark at every stop,
// and the keys the window takes from the terminal. Telnet tabs to a
// loopback listener of the test's: what reaches the shell arrives there.

#include "ContentView.h"
#include "QuellmarkApp.h"
#include "ServerSidebar.h"
#include "ServerStore.h"
#include "SessionTabStrip.h"
#include "TerminalPane.h"
#include "TerminalSession.h"
#include "TerminalView.h"
#include "WorkbenchView.h"
#include "WorkspaceColumn.h"
#include "WorkspaceToolTab.h"

#include <QApplication>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

ConnectionCheckers passingChecks()
{
    ConnectionCheckers c;
    c.privateKeyProblem = [](const QString &) { return std::optional<QString>(); };
    c.probePort = [](const QString &, std::int64_t, QObject *, ConnectionCheckers::Done done) { done({}); };
    c.checkHostKey = [](const ServerProfile &, QObject *, ConnectionCheckers::HostKeyDone) {};
    c.trust = [](const HostKeyRecord &) -> std::expected<void, QString> { return {}; };
    return c;
}

// The window's regions in their Tab order.
enum Region { sidebar, tabStrip, paneHeader, terminal, toolHeader, toolArea, inspector, elsewhere };

QString regionName(int region)
{
    static const char *names[] = {"sidebar", "tab strip", "pane header", "terminal",
                                  "tool header", "tool area", "inspector", "elsewhere"};
    return QString::fromLatin1(names[std::clamp(region, 0, int(elsewhere))]);
}

QString described(const QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() + u' ' + w->accessibleName();
}

} // namespace

class TabOrderTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void tabGoesRoundThroughEveryRegion_data();
    void tabGoesRoundThroughEveryRegion();
    void everyStopShowsAMark();
    void ctrlPageKeysSwitchTabsFromTheTerminal();

private:
    // Opens a Telnet tab to the listener and waits until its terminal has the keyboard.
    TerminalView *openTab();
    Region regionOf(const QWidget *w) const;
    // The focus widgets from the terminal round to it again, by Ctrl+Tab
    // and then Tab (or Ctrl+Shift+Tab and Shift+Tab).
    QList<QWidget *> roundFromTheTerminal(bool forward);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QuellmarkApp> m_app;
    std::unique_ptr<QTcpServer> m_listener;
    QList<QTcpSocket *> m_peers;
    QByteArray m_received;
};

void TabOrderTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_app = std::make_unique<QuellmarkApp>(m_dir->filePath(u"servers.json"_s), passingChecks());
    m_app->window()->resize(1440, 860);
    m_app->show();
    QVERIFY(QTest::qWaitForWindowActive(m_app->window()));
    m_listener = std::make_unique<QTcpServer>();
    QVERIFY(m_listener->listen(QHostAddress::LocalHost));
    m_received.clear();
    m_peers.clear();
    connect(m_listener.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *peer = m_listener->nextPendingConnection()) {
            m_peers << peer;
            connect(peer, &QTcpSocket::readyRead, this, [this, peer] { m_received += peer->readAll(); });
        }
    });
}

void TabOrderTests::cleanup()
{
    if (m_app)
        m_app->disconnectAll();
    m_app.reset();
    m_listener.reset();
    m_dir.reset();
}

TerminalView *TabOrderTests::openTab()
{
    ServerProfile p;
    p.name = u"telnet"_s;
    p.host = u"127.0.0.1"_s;
    p.port = m_listener->serverPort();
    p.username = u"nobody"_s;
    p.connectionProtocol = ConnectionProtocol::telnet;
    p.autoReconnect = false;
    ServerStore *store = m_app->store();
    if (store->servers().isEmpty())
        store->save(p);
    const qsizetype peers = m_peers.size();
    store->connectNewSession(store->servers().first(), std::nullopt);
    [&] { QTRY_VERIFY(m_peers.size() > peers); }();
    auto *pane = m_app->window()->findChild<TerminalPane *>();
    if (!pane)
        return nullptr;
    [&] { QTRY_VERIFY(pane->terminal() && pane->terminal()->hasFocus()); }();
    return pane->terminal();
}

Region TabOrderTests::regionOf(const QWidget *w) const
{
    ContentView *window = m_app->window();
    auto *workbench = window->findChild<WorkbenchView *>();
    auto *pane = window->findChild<TerminalPane *>();
    const auto within = [w](const QWidget *region) { return region && (region == w || region->isAncestorOf(w)); };
    if (pane && within(pane->terminal()))
        return terminal;
    const QList<std::pair<Region, const QWidget *>> regions{
        {sidebar, window->sidebar()},
        {tabStrip, window->workspace()->tabStrip()},
        {paneHeader, pane ? pane->findChild<QWidget *>(u"terminalHeader"_s) : nullptr},
        {toolHeader, workbench ? workbench->findChild<QWidget *>(u"toolHeader"_s) : nullptr},
        {toolArea, workbench ? workbench->toolArea() : nullptr},
        {inspector, window->column(ContentView::Column::inspector)},
    };
    for (const auto &[region, widget] : regions) {
        if (within(widget))
            return region;
    }
    return elsewhere;
}

QList<QWidget *> TabOrderTests::roundFromTheTerminal(bool forward)
{
    auto *pane = m_app->window()->findChild<TerminalPane *>();
    TerminalView *view = pane->terminal();
    QList<QWidget *> visited;
    QTest::keyClick(view, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                    forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
    for (int press = 0; press < 200; ++press) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || focused == view)
            break;
        visited << focused;
        QTest::keyClick(focused, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
    }
    visited << QApplication::focusWidget();
    return visited;
}

void TabOrderTests::tabGoesRoundThroughEveryRegion_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<int>>("regions");
    QTest::newRow("Tab") << true
                         << QList<int>{toolHeader, toolArea, inspector, sidebar, tabStrip, paneHeader, terminal};
    QTest::newRow("Shift+Tab") << false
                               << QList<int>{paneHeader, tabStrip, sidebar, inspector, toolArea, toolHeader, terminal};
}

// Out of the terminal, Tab visits every region once, in the order they are
// on screen, before it comes back; the shell gets none of it.
void TabOrderTests::tabGoesRoundThroughEveryRegion()
{
    QFETCH(bool, forward);
    QFETCH(QList<int>, regions);
    QVERIFY(openTab());
    // The tool area open on a tool with controls of its own.
    m_app->window()->workspace()->toolState()->setSelectedTool(WorkspaceToolTab::commands);
    m_app->window()->workspace()->toolState()->setExpanded(true);
    QTRY_VERIFY(m_app->window()->findChild<WorkbenchView *>()->toolContent());
    const QList<QWidget *> visited = roundFromTheTerminal(forward);
    QList<int> seen;
    QStringList path;
    for (QWidget *w : visited) {
        const Region region = regionOf(w);
        path << (w ? described(w) + u":"_s + regionName(region) : u"nothing"_s);
        if (seen.isEmpty() || seen.last() != region)
            seen << region;
    }
    QVERIFY2(seen == regions, qPrintable(path.join(u", "_s)));
    QCOMPARE(m_received, QByteArray());
}

// A stop looks different while it has the keyboard: the user sees where it is.
void TabOrderTests::everyStopShowsAMark()
{
    QVERIFY(openTab());
    QVERIFY(openTab()); // two tabs in the strip
    m_app->window()->workspace()->toolState()->setSelectedTool(WorkspaceToolTab::commands);
    m_app->window()->workspace()->toolState()->setExpanded(true);
    QTRY_VERIFY(m_app->window()->findChild<WorkbenchView *>()->toolContent());
    QList<QWidget *> stops = roundFromTheTerminal(true);
    stops.removeLast(); // the terminal: its cursor is its mark
    QVERIFY(!stops.isEmpty());
    TerminalView *view = m_app->window()->findChild<TerminalPane *>()->terminal();
    QStringList unmarked;
    for (QWidget *stop : std::as_const(stops)) {
        stop->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(stop->hasFocus());
        QTest::qWait(0); // a list marks its row once the focus has settled
        const QImage focused = stop->grab().toImage();
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        QTest::qWait(0);
        const QImage unfocused = stop->grab().toImage();
        if (focused == unfocused)
            unmarked << described(stop) + u" ("_s + regionName(regionOf(stop)) + u")"_s;
    }
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(u"; "_s)));
}

// Ctrl+PgDn and Ctrl+PgUp switch tabs from the terminal as well, round at
// the ends, and the shell never sees them.
void TabOrderTests::ctrlPageKeysSwitchTabsFromTheTerminal()
{
    QVERIFY(openTab());
    QVERIFY(openTab());
    ServerStore *store = m_app->store();
    const QList<SessionTab *> tabs = store->sessions();
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(store->selectedSessionID(), std::optional(tabs[1]->id()));
    m_received.clear();
    auto *pane = m_app->window()->findChild<TerminalPane *>();
    QTest::keyClick(pane->terminal(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(store->selectedSessionID(), std::optional(tabs[0]->id()));
    // The shown tab's terminal has the keyboard again.
    pane = m_app->window()->findChild<TerminalPane *>();
    QTRY_VERIFY(pane->terminal() && pane->terminal()->hasFocus());
    QTest::keyClick(pane->terminal(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(store->selectedSessionID(), std::optional(tabs[1]->id()));
    pane = m_app->window()->findChild<TerminalPane *>();
    QTRY_VERIFY(pane->terminal() && pane->terminal()->hasFocus());
    QTest::keyClick(pane->terminal(), Qt::Key_X);
    QTRY_COMPARE(m_received, QByteArray("x"));
}

QTEST_MAIN(TabOrderTests)
#include "TabOrderTests.moc"
