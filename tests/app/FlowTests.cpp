// The connection flow against fake checkers and fake tabs: every guard, the
// three checks in order, the time limit, results of ended checks dropped,
// trusting a key and failing to, and the new-tab confirmation.

#include "ConnectionFlow.h"
#include "Profiles.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::profileNamed;

HostKeyRecord record(const QString &fingerprint)
{
    HostKeyRecord r;
    r.host = u"10.0.0.1"_s;
    r.port = 22;
    r.algorithm = u"ssh-ed25519"_s;
    r.publicKey = u"AAAA"_s;
    r.fingerprint = fingerprint;
    return r;
}

// Checkers whose answers the test gives by hand, when it wants.
struct FakeWorld {
    std::optional<QString> keyProblem;
    int keyChecks = 0;
    QList<ConnectionCheckers::Done> probes;
    QList<ConnectionCheckers::HostKeyDone> scans;
    QList<HostKeyRecord> trusted;
    std::optional<QString> trustFailure;

    bool existingTab = false;
    int selectCalls = 0;
    bool connecting = false;
    QList<std::pair<ServerProfile, std::optional<QString>>> opened;
    QStringList messages;

    ConnectionCheckers checkers()
    {
        ConnectionCheckers c;
        c.privateKeyProblem = [this](const QString &) {
            ++keyChecks;
            return keyProblem;
        };
        c.probePort = [this](const QString &, std::int64_t, QObject *, ConnectionCheckers::Done done) {
            probes.append(std::move(done));
        };
        c.checkHostKey = [this](const ServerProfile &, QObject *, ConnectionCheckers::HostKeyDone done) {
            scans.append(std::move(done));
        };
        c.trust = [this](const HostKeyRecord &r) -> std::expected<void, QString> {
            if (trustFailure)
                return std::unexpected(*trustFailure);
            trusted.append(r);
            return {};
        };
        return c;
    }
    SessionTabs tabs()
    {
        SessionTabs t;
        t.selectExisting = [this](const ServerProfile &) {
            ++selectCalls;
            return existingTab;
        };
        t.connectNew = [this](const ServerProfile &p, const std::optional<QString> &dir) { opened.append({p, dir}); };
        t.hasConnectingTab = [this](const QUuid &) { return connecting; };
        t.reportMessage = [this](const QString &m) { messages.append(m); };
        return t;
    }
};

struct Fixture {
    FakeWorld world;
    ConnectionFlow flow{world.checkers(), world.tabs()};
    // Runs the check of a plain SSH profile up to the host-key scan.
    void upToScan(const ServerProfile &p = profileNamed(u"web"_s))
    {
        flow.connectServer(p, false);
        QVERIFY(flow.isChecking());
        QCOMPARE(world.probes.size(), 1);
        world.probes.takeFirst()(std::nullopt);
        QCOMPARE(flow.hostCheck()->phase, u"正在核验服务器主机指纹…"_s);
        QCOMPARE(world.scans.size(), 1);
    }
};

} // namespace

class FlowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trustedHostOpensATab();
    void checkOutcomes_data();
    void checkOutcomes();
    void unusableKeyFileShowsIssueAtOnceAndRetryChecksAgain();
    void trustingStoresTheKeyThenContinues();
    void failedTrustReportsAndStops();
    void cancellingThePromptEndsTheRequest();
    void timeLimitNamesThePhase_data();
    void timeLimitNamesThePhase();
    void resultOfACancelledCheckIsDropped();
    void guards();
    void existingTabIsSelectedWithoutCheck();
    void tabThatAppearedDuringTheCheckIsSelected();
    void telnetAndRdpSkipEverything();
    void jumpHostSkipsProbeAndScan();
    void newTabConfirmation();
    void openDirectory_data();
    void openDirectory();
};

void FlowTests::trustedHostOpensATab()
{
    Fixture f;
    QSignalSpy checks(&f.flow, &ConnectionFlow::hostCheckChanged);
    f.flow.connectServer(profileNamed(u"web"_s), false);
    QCOMPARE(f.flow.hostCheck()->phase, u"正在连接 SSH 端口…"_s);
    QCOMPARE(f.flow.hostCheck()->server.name, u"web"_s);
    f.world.probes.takeFirst()(std::nullopt);
    QCOMPARE(f.flow.hostCheck()->phase, u"正在核验服务器主机指纹…"_s);
    QVERIFY(f.world.opened.isEmpty());
    f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    QVERIFY(!f.flow.isChecking());
    QCOMPARE(f.world.opened.size(), 1);
    QCOMPARE(f.world.opened[0].second, std::nullopt);
    QCOMPARE(checks.count(), 3); // set, phase, cleared
}

void FlowTests::checkOutcomes_data()
{
    QTest::addColumn<std::optional<QString>>("portProblem");
    QTest::addColumn<std::optional<QString>>("scanFailure");
    QTest::addColumn<QString>("issue");

    QTest::newRow("port closed") << std::optional<QString>(u"连接被拒绝。"_s) << std::optional<QString>()
                                 << u"端口连接：连接被拒绝。"_s;
    QTest::newRow("scan failed") << std::optional<QString>() << std::optional<QString>(u"扫描失败。"_s)
                                 << u"主机指纹核验：扫描失败。"_s;
}

void FlowTests::checkOutcomes()
{
    QFETCH(std::optional<QString>, portProblem);
    QFETCH(std::optional<QString>, scanFailure);
    QFETCH(QString, issue);

    Fixture f;
    const ServerProfile p = profileNamed(u"web"_s);
    f.flow.connectServer(p, false);
    f.world.probes.takeFirst()(portProblem);
    if (!portProblem)
        f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Failed{*scanFailure}});
    QVERIFY(!f.flow.isChecking());
    QVERIFY(f.flow.connectionIssue());
    QCOMPARE(f.flow.connectionIssue()->message, issue);
    QCOMPARE(ConnectionFlow::issueMessage(*f.flow.connectionIssue()), u"SSH · root@10.0.0.1:22\n"_s + issue);
    QVERIFY(f.world.opened.isEmpty());

    // "重试" starts the whole check again for the same profile.
    f.flow.retryIssue();
    QVERIFY(!f.flow.connectionIssue());
    QVERIFY(f.flow.isChecking());
    QCOMPARE(f.flow.hostCheck()->server, p);
    QCOMPARE(f.world.probes.size(), 1);
}

void FlowTests::unusableKeyFileShowsIssueAtOnceAndRetryChecksAgain()
{
    Fixture f;
    ServerProfile p = profileNamed(u"web"_s);
    p.identityFile = u"/missing"_s;
    f.world.keyProblem = u"找不到可读取的私钥文件。"_s;
    QSignalSpy checks(&f.flow, &ConnectionFlow::hostCheckChanged);
    f.flow.connectServer(p, false);
    QCOMPARE(checks.count(), 0); // the overlay never shows
    QCOMPARE(f.flow.connectionIssue()->message, u"私钥检查：找不到可读取的私钥文件。"_s);
    QVERIFY(f.world.probes.isEmpty());
    f.world.keyProblem.reset();
    f.flow.retryIssue();
    QCOMPARE(f.world.keyChecks, 2);
    QVERIFY(f.flow.isChecking());
}

void FlowTests::trustingStoresTheKeyThenContinues()
{
    for (bool changed : {false, true}) {
        Fixture f;
        f.upToScan();
        const HostKeyRecord current = record(u"SHA256:new"_s);
        if (changed)
            f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Changed{record(u"SHA256:old"_s), current}});
        else
            f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Unknown{current}});
        QVERIFY(!f.flow.isChecking()); // never both the check and the prompt
        QVERIFY(f.flow.hostKeyPrompt());
        QCOMPARE(f.flow.hostKeyPrompt()->current, current);
        QCOMPARE(f.flow.hostKeyPrompt()->previous.has_value(), changed);
        QVERIFY(f.world.opened.isEmpty());
        f.flow.trustPrompt();
        QVERIFY(!f.flow.hostKeyPrompt());
        QCOMPARE(f.world.trusted, QList<HostKeyRecord>{current});
        QCOMPARE(f.world.opened.size(), 1); // without a further check
        QVERIFY(f.world.probes.isEmpty());
    }
}

void FlowTests::failedTrustReportsAndStops()
{
    Fixture f;
    f.upToScan();
    f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Unknown{record(u"SHA256:new"_s)}});
    f.world.trustFailure = u"磁盘已满"_s;
    f.flow.trustPrompt();
    QVERIFY(!f.flow.hostKeyPrompt());
    QCOMPARE(f.world.messages, QStringList{u"保存主机指纹失败：磁盘已满"_s});
    QVERIFY(f.world.opened.isEmpty());
}

void FlowTests::cancellingThePromptEndsTheRequest()
{
    Fixture f;
    f.upToScan();
    f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Unknown{record(u"SHA256:new"_s)}});
    f.flow.cancelPrompt();
    QVERIFY(!f.flow.hostKeyPrompt());
    QVERIFY(f.world.trusted.isEmpty());
    QVERIFY(f.world.opened.isEmpty());
    QVERIFY(f.world.messages.isEmpty());
    QVERIFY(!f.flow.connectionIssue());
}

void FlowTests::timeLimitNamesThePhase_data()
{
    QTest::addColumn<bool>("portAnswers");
    QTest::addColumn<QString>("message");
    QTest::newRow("probe hangs") << false << u"正在连接 SSH 端口… 超时，请检查网络后重试。"_s;
    QTest::newRow("scan hangs") << true << u"正在核验服务器主机指纹… 超时，请检查网络后重试。"_s;
}

void FlowTests::timeLimitNamesThePhase()
{
    QFETCH(bool, portAnswers);
    QFETCH(QString, message);

    Fixture f;
    f.flow.setTimeLimit(std::chrono::milliseconds(150));
    f.flow.connectServer(profileNamed(u"web"_s), false);
    if (portAnswers)
        f.world.probes.takeFirst()(std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(f.flow.connectionIssue().has_value(), 5000);
    QVERIFY(!f.flow.isChecking());
    QCOMPARE(f.flow.connectionIssue()->message, message);

    // The late answer changes nothing.
    f.flow.clearIssue();
    if (portAnswers)
        f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    else
        f.world.probes.takeFirst()(std::nullopt);
    QVERIFY(!f.flow.isChecking());
    QVERIFY(!f.flow.connectionIssue());
    QVERIFY(f.world.opened.isEmpty());
    QVERIFY(f.world.scans.isEmpty());
}

void FlowTests::resultOfACancelledCheckIsDropped()
{
    Fixture f;
    f.flow.setTimeLimit(std::chrono::milliseconds(300));
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    f.upToScan();
    auto firstScan = f.world.scans.takeFirst();
    f.flow.cancelCheck();
    QVERIFY(!f.flow.isChecking());

    // The second check starts when most of the first one's limit has passed.
    QTRY_VERIFY(sinceFirst.hasExpired(200));
    f.flow.connectServer(profileNamed(u"web"_s), false);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    const QUuid second = f.flow.hostCheck()->id;
    firstScan(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    QVERIFY(f.world.opened.isEmpty());
    QCOMPARE(f.flow.hostCheck()->id, second);
    // The new check has its own full limit, not what was left of the first
    // (which would end it about 100 ms in); a timer may fire a little early.
    QTRY_VERIFY_WITH_TIMEOUT(f.flow.connectionIssue().has_value(), 5000);
    QVERIFY2(sinceSecond.elapsed() >= 250, qPrintable(QString::number(sinceSecond.elapsed())));
}

void FlowTests::guards()
{
    Fixture f;
    f.flow.connectServer(profileNamed(u"a"_s), false);
    const QUuid first = f.flow.hostCheck()->id;
    f.flow.connectServer(profileNamed(u"b"_s), false);
    f.flow.requestNewTab(profileNamed(u"b"_s));
    f.flow.verifyHost(profileNamed(u"b"_s), [] { QFAIL("dropped request ran"); });
    QCOMPARE(f.flow.hostCheck()->id, first);
    QCOMPARE(f.world.probes.size(), 1);
    QVERIFY(!f.flow.serverPendingNewTab());

    // While a host-key question is open, nothing new starts either.
    f.world.probes.takeFirst()(std::nullopt);
    f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Unknown{record(u"SHA256:x"_s)}});
    QVERIFY(f.flow.hostKeyPrompt());
    QVERIFY(!f.flow.isChecking());
    f.flow.connectServer(profileNamed(u"b"_s), true);
    f.flow.requestNewTab(profileNamed(u"b"_s));
    QVERIFY(!f.flow.isChecking());
    QVERIFY(!f.flow.serverPendingNewTab());
    f.flow.cancelPrompt();

    // A tab of the server that is connecting stops a new tab and a forced connect.
    f.world.connecting = true;
    QCOMPARE(f.flow.loadingMessage(profileNamed(u"web"_s)), std::optional<QString>(u"正在连接…"_s));
    f.flow.requestNewTab(profileNamed(u"web"_s));
    QVERIFY(!f.flow.serverPendingNewTab());
    f.flow.connectServer(profileNamed(u"web"_s), true);
    QVERIFY(!f.flow.isChecking());
    f.world.connecting = false;
    QCOMPARE(f.flow.loadingMessage(profileNamed(u"web"_s)), std::nullopt);
}

void FlowTests::existingTabIsSelectedWithoutCheck()
{
    Fixture f;
    f.world.existingTab = true;
    f.flow.connectServer(profileNamed(u"web"_s), false);
    QVERIFY(!f.flow.isChecking());
    QVERIFY(f.world.probes.isEmpty());
    QVERIFY(f.world.opened.isEmpty());
    // A forced connect asks nothing and checks.
    f.flow.connectServer(profileNamed(u"web"_s), true);
    QVERIFY(f.flow.isChecking());
    QCOMPARE(f.world.selectCalls, 1);
}

void FlowTests::tabThatAppearedDuringTheCheckIsSelected()
{
    Fixture f;
    f.upToScan();
    f.world.existingTab = true;
    f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    QVERIFY(f.world.opened.isEmpty());
    QCOMPARE(f.world.selectCalls, 2);
}

void FlowTests::telnetAndRdpSkipEverything()
{
    for (ConnectionProtocol protocol : {ConnectionProtocol::telnet, ConnectionProtocol::rdp}) {
        Fixture f;
        ServerProfile p = profileNamed(u"web"_s);
        p.connectionProtocol = protocol;
        p.identityFile = u"/missing"_s;
        f.world.keyProblem = u"bad"_s;
        QSignalSpy checks(&f.flow, &ConnectionFlow::hostCheckChanged);
        f.flow.connectServer(p, false);
        QCOMPARE(checks.count(), 0);
        QCOMPARE(f.world.opened.size(), 1);
        f.flow.connectServer(p, true);
        QCOMPARE(f.world.opened.size(), 2);
        QCOMPARE(f.world.keyChecks, 0);
    }
}

void FlowTests::jumpHostSkipsProbeAndScan()
{
    Fixture f;
    ServerProfile p = profileNamed(u"web"_s);
    p.jumpHostEnabled = true;
    p.jumpHost = u"bastion"_s;
    f.flow.connectServer(p, false);
    QVERIFY(f.flow.isChecking()); // the overlay shows for a moment
    QTRY_COMPARE(f.world.opened.size(), 1);
    QVERIFY(!f.flow.isChecking());
    QVERIFY(f.world.probes.isEmpty());
    QVERIFY(f.world.scans.isEmpty());
}

void FlowTests::newTabConfirmation()
{
    Fixture f;
    ServerProfile p = profileNamed(u"名字不是主机"_s);
    p.port = 2222;
    p.username = u"deploy"_s;
    f.flow.requestNewTab(p);
    QCOMPARE(f.flow.serverPendingNewTab(), std::optional<ServerProfile>(p));
    QCOMPARE(ConnectionFlow::newTabMessage(p), u"将在当前窗口的标签栏里新增连接：deploy@10.0.0.1:2222。"_s);
    ServerProfile v6 = p;
    v6.host = u"::1"_s;
    QCOMPARE(ConnectionFlow::newTabMessage(v6), u"将在当前窗口的标签栏里新增连接：deploy@[::1]:2222。"_s);
    f.flow.cancelNewTab();
    QVERIFY(!f.flow.serverPendingNewTab());
    QVERIFY(!f.flow.isChecking());

    f.world.existingTab = true; // a confirmed new tab never selects the old one
    f.flow.requestNewTab(p);
    f.flow.confirmNewTab();
    QVERIFY(!f.flow.serverPendingNewTab());
    QVERIFY(f.flow.isChecking());
    QCOMPARE(f.world.selectCalls, 0);
    f.world.probes.takeFirst()(std::nullopt);
    f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    QCOMPARE(f.world.opened.size(), 1);
}

void FlowTests::openDirectory_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("opens");
    QTest::newRow("absolute") << u"/var/log/it's"_s << u"Linux"_s << u"SSH"_s << true;
    QTest::newRow("relative") << u"tmp"_s << u"Linux"_s << u"SSH"_s << false;
    QTest::newRow("line break") << u"/tmp/a\nb"_s << u"Linux"_s << u"SSH"_s << false;
    QTest::newRow("line separator") << u"/tmp/a\u2028b"_s << u"Linux"_s << u"SSH"_s << false;
    QTest::newRow("format character") << u"/tmp/a\u200Eb"_s << u"Linux"_s << u"SSH"_s << false;
    QTest::newRow("escape") << u"/tmp/\u001B[0m"_s << u"Linux"_s << u"SSH"_s << false;
    // A format character outside the Basic Multilingual Plane (a tag).
    QTest::newRow("supplementary format") << u"/tmp/a\U000E0041b"_s << u"Linux"_s << u"SSH"_s << false;
    QTest::newRow("supplementary letter") << u"/tmp/\U00020000"_s << u"Linux"_s << u"SSH"_s << true;
    QTest::newRow("windows") << u"/tmp"_s << u"Windows"_s << u"SSH"_s << false;
    QTest::newRow("telnet") << u"/tmp"_s << u"Linux"_s << u"Telnet"_s << false;
}

void FlowTests::openDirectory()
{
    QFETCH(QString, path);
    QFETCH(QString, system);
    QFETCH(QString, protocol);
    QFETCH(bool, opens);

    Fixture f;
    ServerProfile p = profileNamed(u"web"_s);
    p.operatingSystem = *fromText<ServerOperatingSystem>(system);
    p.connectionProtocol = *fromText<ConnectionProtocol>(protocol);
    f.world.connecting = true; // never refused for a connecting tab
    f.flow.openDirectory(path, p);
    QCOMPARE(f.flow.isChecking(), opens);
    if (!opens)
        return;
    f.world.probes.takeFirst()(std::nullopt);
    f.world.scans.takeFirst()(HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
    QCOMPARE(f.world.opened.size(), 1);
    QCOMPARE(f.world.opened[0].second, std::optional<QString>(path));
    QCOMPARE(f.world.selectCalls, 0);
}

QTEST_GUILESS_MAIN(FlowTests)
#include "FlowTests.moc"
