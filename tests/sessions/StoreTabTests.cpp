// The server store's session tabs with real TerminalSessions over fake
// runtimes: selection after close, reuse of existing tabs, new tabs with a
// start directory, and reconnect with an edited profile.

#include "FakeKeychain.h"
#include "FakeRuntime.h"
#include "ServerStore.h"
#include "TerminalSession.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Tests how the server store opens, selects, closes and reconnects its session tabs. A fixture
// saves profiles in a store over a temporary file and a fake keychain; the store then makes real
// terminal sessions whose runtimes are fakes that count into a shared log. Tests act through the
// store and read back the tab order, the selected tab and the selected server, which can differ
// from one another. Replaced and closed tabs are deleted later by the event loop, so tests watch
// them through QPointer.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using ProfileEdit = std::function<void(ServerProfile &)>;

// Members are destroyed in reverse order, so the store goes first, while the keychain it points to
// and the folder with its file still exist. Keep store last.
struct StoreFixture {
    QTemporaryDir dir;
    FakeKeychain keychain;
    std::shared_ptr<FakeRuntimeLog> log = std::make_shared<FakeRuntimeLog>();
    std::unique_ptr<ServerStore> store;

    StoreFixture()
    {
        store = std::make_unique<ServerStore>(dir.filePath(u"servers.json"_s), &keychain);
        // The session maker has to be set before the first tab is opened. All tabs share one log,
        // so its counts cover the whole fixture.
        store->setSessionMaker(TerminalSession::tabMaker(fakeMakers(log)));
    }

    // The password goes to the store only when the edit turned rememberPassword on, and is made
    // from the name: "a" gives "pw-a". The returned copy has the same id as the saved one, so
    // tests can compare against it.
    ServerProfile add(const QString &name, const ProfileEdit &edit = {})
    {
        ServerProfile p;
        p.name = name;
        p.host = name + u".example"_s;
        p.username = u"ops"_s;
        // The default argument is an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (edit)
            edit(p);
        store->save(p, p.rememberPassword ? std::optional(u"pw-"_s + name) : std::nullopt);
        return p;
    }

    // Relies on the store appending new tabs, so the last one is the tab just made. Use it only
    // with a directory the store accepts: after a refusal, last() would give an older tab or find
    // the list empty.
    TerminalSession *open(const ServerProfile &p, const std::optional<QString> &directory = std::nullopt)
    {
        store->connectNewSession(p, directory);
        return qobject_cast<TerminalSession *>(store->sessions().last());
    }

    // Names come from each tab's own profile copy, not from the server list, so a deleted server's
    // tab still shows up here.
    QStringList tabNames() const
    {
        QStringList names;
        for (SessionTab *tab : store->sessions())
            names << tab->profile().name;
        return names;
    }

    QString selectedName() const
    {
        SessionTab *selected = store->selectedSession();
        return selected ? selected->profile().name : QString();
    }
};

} // namespace

class StoreTabTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newTabSelectsAndConnects();
    void closeMovesSelection_data();
    void closeMovesSelection();
    void closeOnlyTabKeepsServerSelection();
    void closeSelectsNeighbourOfDeletedProfile();
    void closeUnknownDoesNothing();
    void selectExistingSession();
    void startDirectory_data();
    void startDirectory();
    void reconnect_data();
    void reconnect();
    void reconnectUnchangedPasswordChanged();
    void reconnectOfUnselectedTab();
    void keyProfileGetsNoPassword();
    void quitDisconnectsAll();
};

void StoreTabTests::newTabSelectsAndConnects()
{
    StoreFixture f;
    const ServerProfile a = f.add(u"a"_s, [](ServerProfile &p) { p.rememberPassword = true; });
    const ServerProfile b = f.add(u"b"_s);
    TerminalSession *first = f.open(a);
    QCOMPARE(f.store->selectedSessionID(), first->id());
    QCOMPARE(f.store->selectedServerID(), a.id);
    QCOMPARE(first->state(), ConnectionState::connecting());
    QCOMPARE(first->password(), std::optional(u"pw-a"_s));
    QCOMPARE(first->initialDirectory(), std::nullopt);
    f.open(b);
    TerminalSession *again = f.open(a); // a new tab even though a has one
    QCOMPARE(f.tabNames(), (QStringList{u"a"_s, u"b"_s, u"a"_s}));
    QVERIFY(again != first);
    QCOMPARE(f.store->selectedSession(), again);
    // Three tabs, three starts: the second tab for a got its own runtime instead of sharing the
    // first.
    QCOMPARE(f.log->started, 3);
}

// The tabs are a, b, c. Closing the selected one selects its right neighbour, or the left one if
// it was last; closing another leaves the selection alone.
void StoreTabTests::closeMovesSelection_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("selectedAfter");
    QTest::newRow("close selected middle") << u"b"_s << u"b"_s << u"c"_s;
    QTest::newRow("close selected last") << u"c"_s << u"c"_s << u"b"_s;
    QTest::newRow("close other") << u"b"_s << u"a"_s << u"b"_s;
}

void StoreTabTests::closeMovesSelection()
{
    QFETCH(QString, selected);
    QFETCH(QString, closed);
    QFETCH(QString, selectedAfter);
    StoreFixture f;
    QHash<QString, TerminalSession *> tabs;
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s})
        tabs.insert(name, f.open(f.add(name)));
    f.store->selectSession(tabs[selected]->id());
    // QPointer turns null when the session is deleted. The state is still read right after close,
    // so deletion must wait for the event loop, which QTRY_VERIFY runs until the pointer clears.
    QPointer<TerminalSession> gone = tabs[closed];
    f.store->close(gone);
    QCOMPARE(gone->state(), ConnectionState::disconnected());
    QCOMPARE(f.tabNames().contains(closed), false);
    QCOMPARE(f.selectedName(), selectedAfter);
    QCOMPARE(f.store->selectedServer()->name, selectedAfter);
    QTRY_VERIFY(!gone);
}

void StoreTabTests::closeOnlyTabKeepsServerSelection()
{
    StoreFixture f;
    const ServerProfile a = f.add(u"a"_s);
    const ServerProfile b = f.add(u"b"_s);
    TerminalSession *tab = f.open(a);
    // Opening the tab selected server a; this moves the server selection away from the tab, so the
    // test can tell whether closing the last tab touches it.
    f.store->setSelectedServerID(b.id);
    f.store->close(tab);
    QVERIFY(f.store->sessions().isEmpty());
    QCOMPARE(f.store->selectedSessionID(), std::nullopt);
    QCOMPARE(f.store->selectedSession(), nullptr);
    QCOMPARE(f.store->selectedServerID(), b.id);
}

void StoreTabTests::closeSelectsNeighbourOfDeletedProfile()
{
    StoreFixture f;
    const ServerProfile a = f.add(u"a"_s);
    const ServerProfile b = f.add(u"b"_s);
    TerminalSession *ta = f.open(a);
    f.open(b);
    f.store->remove(b); // its tab stays open with its own copy
    QCOMPARE(f.tabNames(), (QStringList{u"a"_s, u"b"_s}));
    f.store->selectSession(ta->id());
    QCOMPARE(f.store->selectedServerID(), a.id);
    f.store->close(ta);
    QCOMPARE(f.selectedName(), u"b"_s);
    // The neighbour becomes the selected tab, but its profile is no longer in the store, so there
    // is no server to select. Keeping a selected would be wrong as well.
    QCOMPARE(f.store->selectedServerID(), std::nullopt);
}

void StoreTabTests::closeUnknownDoesNothing()
{
    StoreFixture f;
    f.open(f.add(u"a"_s));
    // The server is stored, but this tab was never handed to the store. It lives on the stack, so
    // the store must neither disconnect nor delete it, and reconnect must not add a tab for it.
    TerminalSession stranger(f.add(u"x"_s), std::nullopt, std::nullopt, {}, fakeMakers(f.log));
    stranger.connect();
    f.store->close(&stranger);
    QCOMPARE(stranger.state(), ConnectionState::connecting());
    QCOMPARE(f.store->sessions().size(), 1);
    f.store->reconnect(&stranger, stranger.profile());
    QCOMPARE(f.store->sessions().size(), 1);
}

void StoreTabTests::selectExistingSession()
{
    StoreFixture f;
    const ServerProfile a = f.add(u"a"_s);
    const ServerProfile b = f.add(u"b"_s);
    TerminalSession *a1 = f.open(a);
    TerminalSession *b1 = f.open(b);
    TerminalSession *a2 = f.open(a);

    // The selected tab wins over an earlier one of the same server.
    QVERIFY(f.store->selectExistingSession(a));
    QCOMPARE(f.store->selectedSession(), a2);

    // A failed tab counts; a disconnected one does not.
    a2->disconnect();
    // The tabs are a1, b1, a2. With a2 disconnected, the search passes over the selected tab and
    // settles on a1, which has failed but was not disconnected.
    a1->fail(a1->generation(), u"x"_s);
    QVERIFY(f.store->selectExistingSession(a));
    QCOMPARE(f.store->selectedSession(), a1);

    a1->disconnect();
    f.store->selectSession(b1->id());
    // Both tabs of a are disconnected now. The call returns false and leaves tab and server
    // selection on b, so a caller can open a new tab instead.
    QVERIFY(!f.store->selectExistingSession(a));
    QCOMPARE(f.store->selectedSession(), b1);
    QCOMPARE(f.store->selectedServerID(), b.id);
}

// A start directory needs a Linux SSH profile and a path that begins with a slash and holds no
// line breaks, separators or invisible format characters. Quotes and blanks are allowed.
void StoreTabTests::startDirectory_data()
{
    QTest::addColumn<ProfileEdit>("edit");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("accepted");
    const ProfileEdit linux{};
    QTest::newRow("absolute") << linux << u"/var/log"_s << true;
    QTest::newRow("quote and spaces") << linux << u"/srv/it's my app"_s << true;
    QTest::newRow("windows") << ProfileEdit([](ServerProfile &p) { p.operatingSystem = ServerOperatingSystem::windows; })
                             << u"/var/log"_s << false;
    QTest::newRow("telnet") << ProfileEdit([](ServerProfile &p) { p.connectionProtocol = ConnectionProtocol::telnet; })
                            << u"/var/log"_s << false;
    QTest::newRow("relative") << linux << u"var/log"_s << false;
    QTest::newRow("tilde") << linux << u"~/logs"_s << false;
    QTest::newRow("empty") << linux << QString() << false;
    QTest::newRow("newline") << linux << u"/var\nlog"_s << false;
    QTest::newRow("line separator") << linux << u"/var\u2028log"_s << false;
    QTest::newRow("format character") << linux << u"/var/\u200blog"_s << false;
}

void StoreTabTests::startDirectory()
{
    QFETCH(ProfileEdit, edit);
    QFETCH(QString, directory);
    QFETCH(bool, accepted);
    StoreFixture f;
    const ServerProfile p = f.add(u"a"_s, edit);
    // Clears whatever saving the profile may have left, so the message checked below comes from
    // connectNewSession.
    f.store->setLastError(std::nullopt);
    f.store->connectNewSession(p, directory);
    if (!accepted) {
        QVERIFY(f.store->sessions().isEmpty());
        QCOMPARE(f.store->lastError(), std::optional(u"目录终端仅支持 Linux SSH 服务器的绝对路径。"_s));
        // The refusal comes before any runtime is made, not after a failed start.
        QCOMPARE(f.log->made, 0);
        return;
    }
    QCOMPARE(f.store->sessions().size(), 1);
    // The directory is kept exactly as given; the row with a quote and blanks would show any
    // quoting added at this stage.
    QCOMPARE(f.store->sessions().first()->initialDirectory(), std::optional(directory));
    QCOMPARE(f.store->lastError(), std::nullopt);
}

// Any difference in the profile gives a new session, even a mere rename. The start directory
// survives only edits that leave host, port, user, system and protocol alone, since a path means
// little on another machine or account.
void StoreTabTests::reconnect_data()
{
    QTest::addColumn<ProfileEdit>("edit");
    QTest::addColumn<bool>("sameSession");
    QTest::addColumn<bool>("keepsDirectory");
    QTest::newRow("unchanged") << ProfileEdit{} << true << true;
    QTest::newRow("name edited") << ProfileEdit([](ServerProfile &p) { p.name = u"renamed"_s; }) << false << true;
    QTest::newRow("tab alias edited") << ProfileEdit([](ServerProfile &p) { p.tabAlias = u"prod"_s; }) << false
                                      << true;
    QTest::newRow("favourite toggled") << ProfileEdit([](ServerProfile &p) { p.isFavorite = true; }) << false << true;
    QTest::newRow("host changed") << ProfileEdit([](ServerProfile &p) { p.host = u"other.example"_s; }) << false
                                  << false;
    QTest::newRow("port changed") << ProfileEdit([](ServerProfile &p) { p.port = 2222; }) << false << false;
    QTest::newRow("user changed") << ProfileEdit([](ServerProfile &p) { p.username = u"root"_s; }) << false << false;
    QTest::newRow("now windows")
        << ProfileEdit([](ServerProfile &p) { p.operatingSystem = ServerOperatingSystem::windows; }) << false << false;
    QTest::newRow("now telnet")
        << ProfileEdit([](ServerProfile &p) { p.connectionProtocol = ConnectionProtocol::telnet; }) << false << false;
}

void StoreTabTests::reconnect()
{
    QFETCH(ProfileEdit, edit);
    QFETCH(bool, sameSession);
    QFETCH(bool, keepsDirectory);
    StoreFixture f;
    const ServerProfile a = f.add(u"a"_s);
    // A tab on either side puts the tested one at index 1, so a replacement appended at the end
    // would be noticed.
    f.open(f.add(u"before"_s));
    TerminalSession *tab = f.open(a, u"/srv/app"_s);
    f.open(f.add(u"after"_s));
    f.store->selectSession(tab->id());
    // Taken before reconnect, because the old session may be deleted afterwards.
    const QUuid oldID = tab->id();
    const auto oldGeneration = tab->generation();

    ServerProfile edited = a;
    if (edit)
        edit(edited);
    QPointer<TerminalSession> old = tab;
    f.store->reconnect(tab, edited);
    SessionTab *now = f.store->sessions().at(1);
    QCOMPARE(f.store->selectedSession(), now);
    QCOMPARE(now->profile(), edited);
    QCOMPARE(now->initialDirectory(), keepsDirectory ? std::optional(u"/srv/app"_s) : std::nullopt);
    QVERIFY(!now->isDisconnected());
    if (sameSession) {
        QCOMPARE(now->id(), oldID);
        // The same object connects again: its id stays and its generation goes up by exactly one.
        QCOMPARE(old->generation(), oldGeneration + 1);
        return;
    }
    QVERIFY(now->id() != oldID);
    QCOMPARE(old->state(), ConnectionState::disconnected());
    QCOMPARE(f.tabNames().size(), 3);
    QTRY_VERIFY(!old);
}

void StoreTabTests::reconnectUnchangedPasswordChanged()
{
    StoreFixture f;
    const ServerProfile a = f.add(u"a"_s, [](ServerProfile &p) { p.rememberPassword = true; });
    TerminalSession *tab = f.open(a);
    QCOMPARE(tab->password(), std::optional(u"pw-a"_s));
    f.store->save(a, u"new-pw"_s); // edited in the editor since the tab opened
    const QUuid oldID = tab->id();
    // The profile equals the tab's, so only the stored password differs. That alone must give a
    // new session, as the old one still holds pw-a.
    f.store->reconnect(tab, a);
    SessionTab *now = f.store->sessions().first();
    QVERIFY(now->id() != oldID);
    QCOMPARE(now->password(), std::optional(u"new-pw"_s));
}

void StoreTabTests::reconnectOfUnselectedTab()
{
    StoreFixture f;
    const ServerProfile a = f.add(u"a"_s);
    const ServerProfile b = f.add(u"b"_s);
    TerminalSession *ta = f.open(a);
    TerminalSession *tb = f.open(b);
    ServerProfile edited = a;
    edited.name = u"a2"_s;
    f.store->reconnect(ta, edited);
    // The replacement takes the old tab's place at the front and does not draw the selection away
    // from b.
    QCOMPARE(f.tabNames(), (QStringList{u"a2"_s, u"b"_s}));
    QCOMPARE(f.store->selectedSession(), tb);
}

void StoreTabTests::keyProfileGetsNoPassword()
{
    StoreFixture f;
    const ServerProfile k = f.add(u"k"_s, [](ServerProfile &p) { p.identityFile = u"/keys/id"_s; });
    TerminalSession *tab = f.open(k);
    QCOMPARE(tab->password(), std::nullopt);
}

void StoreTabTests::quitDisconnectsAll()
{
    StoreFixture f;
    TerminalSession *a = f.open(f.add(u"a"_s));
    TerminalSession *b = f.open(f.add(u"b"_s));
    f.store->disconnectAllSessions();
    QCOMPARE(a->state(), ConnectionState::disconnected());
    QCOMPARE(b->state(), ConnectionState::disconnected());
    // Disconnecting leaves the tabs in the list; only close removes them.
    QCOMPARE(f.store->sessions().size(), 2);
}

QTEST_GUILESS_MAIN(StoreTabTests)
#include "StoreTabTests.moc"
