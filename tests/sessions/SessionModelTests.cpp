// The session's state machine, driven through a fake runtime: what a
// child's end means, generations, the reconnect back-off and its countdown.

#include "FakeRuntime.h"
#include "TerminalSession.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// These types are columns of the data tables below. A row's value must have exactly the column's
// type, which is why the rows write `std::optional(0)` and not a bare `0`.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<TerminalConnectionIssue>)
Q_DECLARE_METATYPE(ConnectionProtocol)

namespace {

// Length of one countdown step in these tests. A countdown from 2 is over in about 10 ms, and the
// 2 + 4 + 8 steps of countdownReconnects in about 70 ms.
constexpr auto tick = 5ms;

// Sets four fields only; the others keep the defaults of ServerProfile. Tests that depend on a
// certain attempt limit, or on reconnecting being off, set that themselves. The markTerminated
// rows that expect a reconnect rely on it being on by default.
ServerProfile profileFor(ConnectionProtocol protocol = ConnectionProtocol::ssh)
{
    ServerProfile p;
    p.name = u"db"_s;
    p.host = u"127.0.0.1"_s;
    p.username = u"ops"_s;
    p.connectionProtocol = protocol;
    return p;
}

// A session wired to fake makers, plus the log in which the fakes record what the session asked of
// them. `f->` reaches the session and `f.log` the record.
struct Fixture {
    // Must stay above `session`: members are initialised in the order of declaration, and the
    // session's initialiser already passes `log` to fakeMakers.
    std::shared_ptr<FakeRuntimeLog> log = std::make_shared<FakeRuntimeLog>();
    std::unique_ptr<TerminalSession> session;

    explicit Fixture(const ServerProfile &profile = profileFor(), std::optional<QString> password = u"pw"_s)
        : session(std::make_unique<TerminalSession>(profile, password, std::nullopt, TerminalCommandMaker{},
                                                    fakeMakers(log)))
    {
        // Set before any connect. A test that needs the countdown to stand still overrides it with
        // an hour.
        session->setReconnectTick(tick);
    }
    TerminalSession &operator*() { return *session; }
    TerminalSession *operator->() { return session.get(); }
};

// The flag after the message says whether trying again can help. In the markTerminated rows, false
// ends in failure with no countdown and true starts one.
const TerminalConnectionIssue authIssue{u"认证失败，请检查用户名、密码或公钥授权。"_s, false};
const TerminalConnectionIssue networkIssue{u"网络连接失败，请检查地址、端口和网络。"_s, true};

} // namespace

class SessionModelTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs each of these slots as a test and takes the rows for `x` from the slot named
    // `x_data`, so the two names of a pair must change together.
    void freshAndConnected();
    void markReady_data();
    void markReady();
    void markTerminated_data();
    void markTerminated();
    void olderGenerationIgnored();
    void backOffSequence();
    void countdownReconnects();
    void disconnectDuringCountdown();
    void connectDuringCountdownCancelsIt();
    void manualReconnectKeepsAttempts();
    void autoReconnectOff();
    void send();
    void statusLabel_data();
    void statusLabel();
    void rdpWithoutEngineFailsAtOnce();
    void rdpFileSharing();
    void missingTerminalRuntime();
};

// The generation counts connects and disconnects alike: 0 when fresh, then 1, 2 and 3 here, with
// one signal for each step.
void SessionModelTests::freshAndConnected()
{
    Fixture f;
    QCOMPARE(f->state(), ConnectionState::disconnected());
    QCOMPARE(f->generation(), 0);
    QCOMPARE(f->reconnectAttempt(), 0);
    QCOMPARE(f->reconnectCountdown(), std::nullopt);
    // Constructing a session makes no runtime; that waits for connect().
    QCOMPARE(f.log->made, 0);

    QSignalSpy generations(f.session.get(), &TerminalSession::generationChanged);
    f->connect();
    QCOMPARE(f->state(), ConnectionState::connecting());
    QCOMPARE(f->generation(), 1);
    QCOMPARE(f.log->made, 1);
    QCOMPARE(f.log->started, 1);
    QCOMPARE(f.log->lastGeneration, 1);

    // Connecting again while still connecting is not ignored: the running runtime is stopped and a
    // new generation begins.
    f->connect();
    QCOMPARE(f->generation(), 2);
    QCOMPARE(f.log->stopped, 1);
    QCOMPARE(f.log->lastGeneration, 2);

    f->disconnect();
    QCOMPARE(f->state(), ConnectionState::disconnected());
    QCOMPARE(f->generation(), 3);
    QCOMPARE(f.log->stopped, 2);
    QCOMPARE(generations.count(), 3);
}

// Only a report of the current generation that finds the session connecting changes the state. In
// the "older" row the generation is 1 after connect(), so the report carries 0 and is dropped.
void SessionModelTests::markReady_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("generationOffset");
    QTest::addColumn<QString>("after");
    QTest::newRow("connecting, current") << u"connecting"_s << 0 << u"connected"_s;
    QTest::newRow("connecting, older") << u"connecting"_s << -1 << u"connecting"_s;
    QTest::newRow("connected") << u"connected"_s << 0 << u"connected"_s;
    QTest::newRow("failed") << u"failed"_s << 0 << u"failed(x)"_s;
    QTest::newRow("disconnected") << u"disconnected"_s << 0 << u"disconnected"_s;
}

void SessionModelTests::markReady()
{
    QFETCH(QString, before);
    QFETCH(int, generationOffset);
    QFETCH(QString, after);
    Fixture f;
    f->connect();
    if (before == u"connected")
        f->markReady(f->generation());
    else if (before == u"failed")
        f->fail(f->generation(), u"x"_s);
    else if (before == u"disconnected")
        f->disconnect();
    // The generation is read here, after the setup above, so the "disconnected" row reports a
    // number that is current. It is the state that turns this report away, not its age.
    f->markReady(f->generation() + generationOffset);
    QCOMPARE(debugText(f->state()), after);
}

// The rows fix an order of precedence: a diagnostic decides first, then the exit code, and what
// the code means depends on whether login had happened and on the protocol.
void SessionModelTests::markTerminated_data()
{
    QTest::addColumn<ConnectionProtocol>("protocol");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<std::optional<int>>("exitCode");
    QTest::addColumn<std::optional<TerminalConnectionIssue>>("diagnostic");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("reconnects");

    const auto ssh = ConnectionProtocol::ssh;
    const auto telnet = ConnectionProtocol::telnet;
    // Typed empties, because a plain `std::nullopt` would not match the column's type.
    const std::optional<int> noCode;
    const std::optional<TerminalConnectionIssue> none;
    // Expected when the child ends before login with no code or with code 0: a clean exit is still
    // a failure if the session was never ready.
    const QString before = u"failed(尚未确认连接就已结束，请检查地址、端口和登录配置。)"_s;

    QTest::newRow("exit 0 after login") << ssh << true << std::optional(0) << none << u"disconnected"_s << false;
    QTest::newRow("no code after login") << ssh << true << noCode << none << u"disconnected"_s << false;
    // ssh exits with 255 for its own errors and otherwise passes on the status of the remote
    // command. After login, 255 therefore means a lost connection and is retried, while 1 in the
    // next row came from the remote shell and is not.
    QTest::newRow("ssh 255 after login")
        << ssh << true << std::optional(255) << none << u"failed(SSH 退出码 255，请查看终端输出。)"_s << true;
    QTest::newRow("remote shell 1 after login")
        << ssh << true << std::optional(1) << none << u"failed(SSH 退出码 1，请查看终端输出。)"_s << false;
    QTest::newRow("ssh 1 while connecting")
        << ssh << false << std::optional(1) << none << u"failed(SSH 退出码 1，请查看终端输出。)"_s << true;
    // For telnet, a nonzero code after the response is retried, unlike the same code 1 over SSH.
    QTest::newRow("telnet 1 after response")
        << telnet << true << std::optional(1) << none << u"failed(Telnet 退出码 1，请查看终端输出。)"_s << true;
    // By itself 255 would be retried; the diagnostic replaces both the message and that decision.
    QTest::newRow("auth finding wins over 255")
        << ssh << false << std::optional(255) << std::optional(authIssue) << u"failed("_s + authIssue.message + u')'
        << false;
    QTest::newRow("network finding")
        << ssh << false << std::optional(255) << std::optional(networkIssue)
        << u"failed("_s + networkIssue.message + u')' << true;
    QTest::newRow("ended before login, no code") << ssh << false << noCode << none << before << true;
    QTest::newRow("ended before login, code 0") << ssh << false << std::optional(0) << none << before << true;
    QTest::newRow("signal 15 while connecting")
        << ssh << false << std::optional(15) << none << u"failed(SSH 退出码 15，请查看终端输出。)"_s << true;
}

void SessionModelTests::markTerminated()
{
    QFETCH(ConnectionProtocol, protocol);
    QFETCH(bool, loggedIn);
    QFETCH(std::optional<int>, exitCode);
    QFETCH(std::optional<TerminalConnectionIssue>, diagnostic);
    QFETCH(QString, state);
    QFETCH(bool, reconnects);
    Fixture f(profileFor(protocol));
    f->connect();
    if (loggedIn)
        f->markReady(f->generation());
    f->markTerminated(exitCode, f->generation(), diagnostic);
    QCOMPARE(debugText(f->state()), state);
    // The countdown exists as soon as markTerminated returns, with no event loop needed. The
    // attempt is counted at that moment too, not when the reconnect takes place.
    QCOMPARE(f->reconnectCountdown().has_value(), reconnects);
    QCOMPARE(f->reconnectAttempt(), reconnects ? 1 : 0);
}

// Late reports from a replaced or closed connection must not touch the present one. The first two
// carry generation 1 while 2 is current.
void SessionModelTests::olderGenerationIgnored()
{
    Fixture f;
    f->connect();
    const auto first = f->generation();
    f->connect();
    f->markTerminated(255, first, authIssue);
    f->markReady(first);
    QCOMPARE(f->state(), ConnectionState::connecting());
    f->disconnect();
    // This is the number of the connection just closed, 2 against the current 3. Were it accepted,
    // the user's own disconnect would turn into a failure with a countdown.
    f->markTerminated(255, f->generation() - 1, std::nullopt);
    QCOMPARE(f->state(), ConnectionState::disconnected());
    QCOMPARE(f->reconnectCountdown(), std::nullopt);
}

// The delay doubles from 2 and is capped at 30, so the fifth is 30 and not 32. With a limit of 7,
// the eighth failure has no countdown and `value_or(0)` records it as 0.
void SessionModelTests::backOffSequence()
{
    ServerProfile p = profileFor();
    p.maxReconnectAttempts = 7;
    Fixture f(p);
    f->setReconnectTick(1h); // the countdown must not run out here
    QList<int> delays;
    for (int i = 0; i < 8; ++i) {
        f->connect();
        f->markTerminated(255, f->generation(), std::nullopt);
        delays << f->reconnectCountdown().value_or(0);
    }
    QCOMPARE(delays, (QList<int>{2, 4, 8, 16, 30, 30, 30, 0}));
    QCOMPARE(f->reconnectAttempt(), 7);
    // connect() in the loop left the count alone; only becoming ready clears it.
    f->connect();
    f->markReady(f->generation());
    QCOMPARE(f->reconnectAttempt(), 0);
}

void SessionModelTests::countdownReconnects()
{
    ServerProfile p = profileFor();
    p.maxReconnectAttempts = 3;
    Fixture f(p);
    QList<int> seen;
    QObject::connect(f.session.get(), &TerminalSession::reconnectCountdownChanged, [&] {
        // A change to no countdown adds nothing, so `seen` holds just the numbers shown.
        if (auto c = f->reconnectCountdown())
            seen << *c;
    });
    f->connect();
    // The session never becomes ready in this loop, so the attempts add up and each countdown
    // starts higher: 2, 4, 8.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto generation = f->generation();
        f->markTerminated(std::nullopt, generation, networkIssue);
        QCOMPARE(f->reconnectAttempt(), attempt);
        // The countdown advances only while events are processed, which this macro does until the
        // values match or its timeout runs out.
        QTRY_COMPARE(f->generation(), generation + 1);
        QCOMPARE(f->state(), ConnectionState::connecting());
        QCOMPARE(f->reconnectCountdown(), std::nullopt);
    }
    // No 0 appears: the step after 1 clears the countdown and connects.
    QCOMPARE(seen, (QList<int>{2, 1, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1}));
    // The fourth failure in a row schedules nothing.
    f->markTerminated(std::nullopt, f->generation(), networkIssue);
    QCOMPARE(f->reconnectCountdown(), std::nullopt);
    QCOMPARE(f->reconnectAttempt(), 3);
}

void SessionModelTests::disconnectDuringCountdown()
{
    Fixture f;
    f->connect();
    f->markTerminated(255, f->generation(), std::nullopt);
    QVERIFY(f->reconnectCountdown());
    f->disconnect();
    QCOMPARE(f->reconnectCountdown(), std::nullopt);
    const auto generation = f->generation();
    // Ten ticks, against the two this countdown would have needed. A timer that survived
    // disconnect() would have raised the generation by now.
    QTest::qWait(int(tick.count()) * 10);
    QCOMPARE(f->generation(), generation);
    QCOMPARE(f->state(), ConnectionState::disconnected());
    QCOMPARE(f.log->made, 1);
}

// After a manual connect the pending countdown must not fire as well, or it would replace the new
// connection with another.
void SessionModelTests::connectDuringCountdownCancelsIt()
{
    Fixture f;
    f->connect();
    f->markTerminated(255, f->generation(), std::nullopt);
    f->connect();
    QCOMPARE(f->reconnectCountdown(), std::nullopt);
    const auto generation = f->generation();
    QTest::qWait(int(tick.count()) * 10);
    QCOMPARE(f->generation(), generation);
}

// Neither connect() nor disconnect() resets the back-off, so a user's retry does not shorten the
// next delay.
void SessionModelTests::manualReconnectKeepsAttempts()
{
    Fixture f;
    f->setReconnectTick(1h);
    f->connect();
    f->markTerminated(255, f->generation(), std::nullopt);
    QCOMPARE(f->reconnectAttempt(), 1);
    f->connect();
    QCOMPARE(f->reconnectAttempt(), 1);
    f->disconnect();
    QCOMPARE(f->reconnectAttempt(), 1);
}

// Both the code and the diagnostic would allow a retry here, yet the profile's setting wins: the
// session fails and no attempt is counted.
void SessionModelTests::autoReconnectOff()
{
    ServerProfile p = profileFor();
    p.autoReconnect = false;
    Fixture f(p);
    f->connect();
    f->markTerminated(255, f->generation(), networkIssue);
    QVERIFY(f->state().isFailed());
    QCOMPARE(f->reconnectCountdown(), std::nullopt);
    QCOMPARE(f->reconnectAttempt(), 0);
}

// Text sent before the session is ready is dropped, not queued, so the first two calls leave no
// trace in the final list. A newline is added only where the text lacks one, and an empty string
// becomes a bare newline.
void SessionModelTests::send()
{
    Fixture f;
    f->send(u"ls"_s);
    f->connect();
    f->send(u"ls"_s);
    QVERIFY(f.log->sent.isEmpty());
    f->markReady(f->generation());
    f->send(u"ls"_s);
    f->send(u"uptime\n"_s);
    f->send(QString());
    QCOMPARE(f.log->sent, (QStringList{u"ls\n"_s, u"uptime\n"_s, u"\n"_s}));
}

void SessionModelTests::statusLabel_data()
{
    QTest::addColumn<ConnectionProtocol>("protocol");
    QTest::addColumn<QString>("connecting");
    QTest::addColumn<QString>("connected");
    QTest::newRow("ssh") << ConnectionProtocol::ssh << u"等待 SSH 认证"_s << u"已登录"_s;
    QTest::newRow("telnet") << ConnectionProtocol::telnet << u"Telnet 正在等待服务器响应"_s
                            << u"Telnet 已响应（登录状态由服务器提示）"_s;
}

// Takes one session through all four states. Only the connecting and connected labels vary by
// protocol, so the other two are written out here.
void SessionModelTests::statusLabel()
{
    QFETCH(ConnectionProtocol, protocol);
    QFETCH(QString, connecting);
    QFETCH(QString, connected);
    Fixture f(profileFor(protocol));
    QCOMPARE(f->statusLabel(), u"已断开"_s);
    f->connect();
    QCOMPARE(f->statusLabel(), connecting);
    f->markReady(f->generation());
    QCOMPARE(f->statusLabel(), connected);
    f->fail(f->generation(), u"x"_s);
    QCOMPARE(f->statusLabel(), u"连接失败"_s);
}

// No makers are passed, so the session uses its defaults instead of the fakes. The failure is
// there when connect() returns and starts no countdown.
void SessionModelTests::rdpWithoutEngineFailsAtOnce()
{
    TerminalSession session(profileFor(ConnectionProtocol::rdp), u"pw"_s, std::nullopt);
    session.setReconnectTick(tick);
    session.connect();
    QCOMPARE(session.state(), ConnectionState::failed(u"找不到内置 RDP 引擎，请使用完整的 Quellmark 安装包。"_s));
    QVERIFY(!session.rdpRuntime());
    QCOMPARE(session.reconnectCountdown(), std::nullopt);
    QCOMPARE(session.statusLabel(), u"连接失败"_s);
    // With no runtime present, both calls must still be harmless.
    session.send(u"ls"_s);
    session.disconnect();
    QVERIFY(!session.rdpRuntime());
}

void SessionModelTests::rdpFileSharing()
{
    auto log = std::make_shared<FakeRuntimeLog>();
    QList<QUuid> prepared;
    bool folderFails = false;
    SessionRuntimeMakers makers = fakeMakers(log);
    // `folderFails` is captured by reference and read on each call, so the test can switch the
    // outcome between calls. The captured locals are declared before the sessions and so outlive
    // them.
    makers.prepareSharedFolder = [&](const QUuid &id) -> std::expected<void, QString> {
        prepared << id;
        if (folderFails)
            return std::unexpected(u"文件夹不安全"_s);
        return {};
    };
    const ServerProfile rdp = profileFor(ConnectionProtocol::rdp);
    TerminalSession session(rdp, u"pw"_s, std::nullopt, {}, makers);

    // Off to off, and an SSH session, change nothing.
    QVERIFY(session.setRDPFileSharingEnabled(false));
    TerminalSession ssh(profileFor(), u"pw"_s, std::nullopt, {}, makers);
    // For SSH the call reports success but leaves the flag off and never prepares a folder.
    QVERIFY(ssh.setRDPFileSharingEnabled(true));
    QVERIFY(!ssh.rdpFileSharingEnabled());
    QCOMPARE(ssh.generation(), 0);
    QVERIFY(prepared.isEmpty());

    folderFails = true;
    // A refused folder leaves everything as it was: the flag stays off and no connection is
    // started.
    const auto refused = session.setRDPFileSharingEnabled(true);
    QCOMPARE(refused.error(), u"文件夹不安全"_s);
    QVERIFY(!session.rdpFileSharingEnabled());
    QCOMPARE(session.generation(), 0);

    folderFails = false;
    QVERIFY(session.setRDPFileSharingEnabled(true));
    QCOMPARE(prepared.last(), rdp.id);
    QVERIFY(session.rdpFileSharingEnabled());
    QCOMPARE(session.generation(), 1); // switching on always connects again

    session.disconnect(); // switches sharing off
    QVERIFY(!session.rdpFileSharingEnabled());
    QVERIFY(session.setRDPFileSharingEnabled(true));
    const auto generation = session.generation();
    session.fail(generation, u"x"_s);
    QVERIFY(session.setRDPFileSharingEnabled(false));
    QCOMPARE(session.generation(), generation); // failed: only the flag changes
    QVERIFY(!session.rdpFileSharingEnabled());
}

// Starts from the standard makers and replaces only the terminal one with a maker that returns
// null. connect() must turn that into a failed state at once, without a countdown.
void SessionModelTests::missingTerminalRuntime()
{
    SessionRuntimeMakers makers = SessionRuntimeMakers::standard();
    makers.terminal = [](TerminalSession &) -> SessionRuntime * { return nullptr; };
    TerminalSession session(profileFor(), u"pw"_s, std::nullopt, {}, makers);
    session.setReconnectTick(tick);
    session.connect();
    QCOMPARE(session.state(), ConnectionState::failed(u"本机未能启动终端进程，请重试。"_s));
    QCOMPARE(session.reconnectCountdown(), std::nullopt);
}

// Provides a main() with a QCoreApplication, enough for the event loop the countdown needs and
// without a display.
QTEST_GUILESS_MAIN(SessionModelTests)
#include "SessionModelTests.moc"
