// Terminal sessions against the real loopback sshd. Each test first trusts
// the fixture's host key through HostKeyStore, so ssh checks it strictly
// against our known_hosts and never asks its yes/no question.

#include "Files.h"
#include "FixtureHostKey.h"
#include "HostKeyStore.h"
#include "PromptBanners.h"
#include "SessionTerminalRuntime.h"
#include "SshAgent.h"
#include "TerminalCommand.h"
#include "TerminalSession.h"
#include "TerminalViewContainer.h"
#include "TestSupport.h"
#include "TovikProcessTerminalView.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int loginTimeout = 20000;

QString screenText(TovikProcessTerminalView *view)
{
    QString text;
    TerminalEmulator *e = view->emulator();
    for (int row = -e->historySize(); row < e->rows(); ++row)
        text += e->lineText(row) + u'\n';
    return text;
}

using TestSupport::knownHostsLine;
using TestSupport::writeText;

// The tab's ssh with the test's own configuration and known_hosts, which
// "ssh -G" and the ProxyJump child read too (-F goes along).
TerminalCommandMaker withConfig(const QString &config, const QString &knownHosts)
{
    return [=](const ServerProfile &p, const std::optional<SSHLoginMarker> &marker,
               const std::optional<QString> &directory) {
        auto command = TerminalCommand::interactive(p, marker, directory, {});
        if (command)
            command->arguments = QStringList{u"-F"_s, config, u"-o"_s, u"UserKnownHostsFile="_s + knownHosts,
                                             u"-o"_s, u"StrictHostKeyChecking=yes"_s}
                                 + command->arguments;
        return command;
    };
}

// A second sshd on the target's address, whose prompt reads like the
// target's, and the test's own ssh configuration and known_hosts, which list
// both keys (the block for the bare address serves the ProxyJump child too).
class JumpHost {
public:
    bool start(const TestSupport::Sshd &target)
    {
        if (!m_dir.isValid() || !m_sshd.start())
            return false;
        info = m_sshd.info();
        knownHosts = m_dir.filePath(u"known_hosts"_s);
        config = m_dir.filePath(u"config"_s);
        return writeText(knownHosts, knownHostsLine(target) + knownHostsLine(info));
    }
    // lines come first, so they win over the block for the bare address.
    bool writeConfig(const QString &lines) const
    {
        return writeText(config, lines
                                     + u"Host 127.0.0.1\n  UserKnownHostsFile %1\n  StrictHostKeyChecking yes\n"
                                       "  PubkeyAuthentication no\n"_s.arg(knownHosts));
    }
    TerminalCommandMaker commandMaker() const { return withConfig(config, knownHosts); }
    QString log() const { return TestSupport::readText(info.dir + u"/sshd.log"_s); }

    TestSupport::Sshd info;
    QString knownHosts;
    QString config;

private:
    TestSupport::OwnSshd m_sshd;
    QTemporaryDir m_dir;
};

// Connects session and waits until the target's own prompt is on screen.
void connectUntilTargetPrompt(TerminalSession &session, const QString &user)
{
    session.connect();
    QVERIFY(session.runtime());
    QTRY_VERIFY_WITH_TIMEOUT(screenText(session.runtime()->view()).contains(user + u"@127.0.0.1's password:"_s),
                             loginTimeout);
}

// Connects session and waits for the login the saved password made.
void logInWithPassword(TerminalSession &session)
{
    session.connect();
    QVERIFY(session.runtime());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QVERIFY(session.runtime()->view()->didSendPassword());
}

} // namespace

class PeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keyLoginThroughMarker();
    void keyOnlyTheAgentHoldsLogsIn();
    void passwordAnsweredOnce();
    void wrongPasswordIsNotRetried();
    void stoppedServerIsRetried();
    void configProxyJumpGetsNothing();
    void hopOnlyTheTabsEnvironmentAddsGetsNothing();
    void jumpHostLikeTheTargetGetsNothing();
    void bannersBeforeThePrompt_data();
    void bannersBeforeThePrompt();

private:
    TestSupport::Sshd m_sshd;
};

void PeerTests::initTestCase()
{
    QM_REQUIRE_TRUSTED_SSHD(m_sshd);
}

void PeerTests::keyLoginThroughMarker()
{
    const ServerProfile profile = TestSupport::profileFor(m_sshd, true);
    QVERIFY(HostKeyStore::hasTrustedKey(profile));
    TerminalSession session(profile, std::nullopt, std::nullopt);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY(runtime);
    const auto marker = runtime->marker();
    QVERIFY(marker);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QVERIFY(!QFileInfo::exists(marker->directory));
    QCOMPARE(session.statusLabel(), u"已登录"_s);

    // send() types a command; its output shows on the screen.
    session.send(u"echo \"sum=$((40+2))\""_s);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(runtime->view()).contains(u"sum=42"_s), 10000);

    // Keys typed into the pane's terminal reach the remote shell too.
    TerminalViewContainer pane(&session, 13, u"深蓝"_s);
    pane.resize(800, 480);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QCOMPARE(pane.terminalView(), runtime->view());
    QTest::keyClicks(pane.terminalView(), u"echo typed-$((6*7))"_s);
    QTest::keyClick(pane.terminalView(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(runtime->view()).contains(u"typed-42"_s), 10000);

    session.send(u"exit"_s);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::disconnected(), 10000);
    QCOMPARE(session.reconnectCountdown(), std::nullopt);
}

void PeerTests::keyOnlyTheAgentHoldsLogsIn()
{
    // The profile names no key and no password: only the user's agent can
    // log in, and ssh finds it only through SSH_AUTH_SOCK.
    TestSupport::SshAgent agent;
    QVERIFY(agent.start(m_sshd.clientKey));

    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    TerminalSession session(profile, std::nullopt, std::nullopt);
    session.connect();
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    session.send(u"echo \"agent=$((6*7))\""_s);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(session.runtime()->view()).contains(u"agent=42"_s), 10000);
    session.disconnect();
}

void PeerTests::passwordAnsweredOnce()
{
    TerminalSession session(TestSupport::profileFor(m_sshd, false), m_sshd.password, std::nullopt);
    logInWithPassword(session);
    if (QTest::currentTestFailed())
        return;
    SessionTerminalRuntime *runtime = session.runtime();
    QCOMPARE(runtime->view()->savedPassword, std::nullopt); // forgotten after the login
    const QString screen = screenText(runtime->view());
    QCOMPARE(screen.count(u"password:"_s, Qt::CaseInsensitive), 1);
    session.disconnect();
}

void PeerTests::wrongPasswordIsNotRetried()
{
    TerminalSession session(TestSupport::profileFor(m_sshd, false), u"not-the-password"_s, std::nullopt);
    const auto tick = 10ms;
    session.setReconnectTick(tick);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY(runtime);
    // ssh says "Permission denied, please try again." and asks again; the
    // view answered once and stays silent now.
    QTRY_VERIFY_WITH_TIMEOUT(runtime->diagnostic().has_value(), loginTimeout);
    QCOMPARE(runtime->diagnostic()->message, u"认证失败，请检查用户名、密码或公钥授权。"_s);
    QVERIFY(!runtime->diagnostic()->shouldAutoRetry);
    QVERIFY(session.state().isConnecting());
    session.disconnect();
    QCOMPARE(session.reconnectCountdown(), std::nullopt);
    QTest::qWait(int(tick.count()) * 20);
    QCOMPARE(session.state(), ConnectionState::disconnected());
}

void PeerTests::stoppedServerIsRetried()
{
    TestSupport::OwnSshd own;
    QM_REQUIRE_PEER(own.start(), "could not start a private sshd");
    const TestSupport::Sshd info = own.info();
    QVERIFY(TestSupport::trustHostKey(info));
    QVERIFY(own.stopKeepingPortClosed());

    TerminalSession session(TestSupport::profileFor(info, true), std::nullopt, std::nullopt);
    session.setReconnectTick(1h);
    session.connect();
    const auto marker = session.runtime()->marker();
    QVERIFY(marker);
    QTRY_VERIFY_WITH_TIMEOUT(!session.state().isConnecting(), loginTimeout);
    QCOMPARE(session.state(), ConnectionState::failed(u"网络连接失败，请检查地址、端口和网络。"_s));
    QCOMPARE(session.reconnectAttempt(), 1);
    QCOMPARE(session.reconnectCountdown(), std::optional(2));
    QVERIFY(!QFileInfo::exists(marker->directory));
    session.disconnect();
}

// A ProxyJump of the user's ssh configuration (the profile's jump host off)
// to a jump host whose prompt reads exactly like the target's: the tab
// types nothing and forgets the password; the user answers by hand.
void PeerTests::configProxyJumpGetsNothing()
{
    JumpHost jump;
    QM_REQUIRE_PEER(jump.start(m_sshd), "could not start a private sshd");
    QVERIFY(jump.writeConfig(u"Host qm-jumped\n  HostName 127.0.0.1\n  ProxyJump %1@127.0.0.1:%2\n"_s.arg(m_sshd.user)
                                 .arg(jump.info.port)));
    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    profile.host = u"qm-jumped"_s;
    TerminalSession session(profile, m_sshd.password, std::nullopt, jump.commandMaker());
    connectUntilTargetPrompt(session, m_sshd.user);
    if (QTest::currentTestFailed())
        return;
    SessionTerminalRuntime *runtime = session.runtime();
    QTRY_COMPARE(runtime->view()->savedPassword, std::nullopt);
    QVERIFY(!runtime->view()->didSendPassword());
    QVERIFY(session.state().isConnecting());
    // The header says why.
    QVERIFY(!session.passwordNotice().isEmpty());
    QVERIFY(session.statusLabel().contains(session.passwordNotice()));
    QVERIFY2(!jump.log().contains(u"Accepted password"_s), qPrintable(jump.log()));
    session.disconnect();
}

// A Match exec that adds a ProxyJump only in the tab's own environment
// (which lacks a variable of the application's): "ssh -G" must see it too.
void PeerTests::hopOnlyTheTabsEnvironmentAddsGetsNothing()
{
    JumpHost jump;
    QM_REQUIRE_PEER(jump.start(m_sshd), "could not start a private sshd");
    QVERIFY(jump.writeConfig(u"Match host 127.0.0.1 exec \"test %p = %1 -a x$QM_APPLICATION_ONLY = x\"\n"
                             "  ProxyJump %2@127.0.0.1:%3\n"_s.arg(m_sshd.port)
                                 .arg(m_sshd.user)
                                 .arg(jump.info.port)));
    qputenv("QM_APPLICATION_ONLY", "1");
    const auto restore = qScopeGuard([] { qunsetenv("QM_APPLICATION_ONLY"); });

    TerminalSession session(TestSupport::profileFor(m_sshd, false), m_sshd.password, std::nullopt,
                            jump.commandMaker());
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY(runtime);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(runtime->view()).contains(m_sshd.user + u"@127.0.0.1's password:"_s),
                             loginTimeout);
    QTRY_VERIFY(!session.passwordNotice().isEmpty());
    QVERIFY(!runtime->view()->didSendPassword());
    QCOMPARE(runtime->view()->savedPassword, std::nullopt);
    QVERIFY2(!jump.log().contains(u"Accepted password"_s), qPrintable(jump.log()));
    session.disconnect();
}

// The profile's jump host with the target's user and address: their
// prompts read alike, so the tab types nothing and says why.
void PeerTests::jumpHostLikeTheTargetGetsNothing()
{
    JumpHost jump;
    QM_REQUIRE_PEER(jump.start(m_sshd), "could not start a private sshd");
    QVERIFY(jump.writeConfig({}));
    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    profile.jumpHostEnabled = true;
    profile.jumpHost = u"127.0.0.1"_s;
    profile.jumpPort = jump.info.port;

    TerminalSession session(profile, m_sshd.password, std::nullopt, jump.commandMaker());
    connectUntilTargetPrompt(session, m_sshd.user);
    if (QTest::currentTestFailed())
        return;
    SessionTerminalRuntime *runtime = session.runtime();
    QTRY_VERIFY(session.statusLabel().contains(u"跳板机与目标服务器的用户和地址相同"_s));
    QVERIFY(!runtime->view()->didSendPassword());
    QVERIFY2(!jump.log().contains(u"password for"_s), qPrintable(jump.log()));
    session.disconnect();
}

// A banner before the prompt: nothing typed shows on the screen, and the
// real prompt after it is answered.
void PeerTests::bannersBeforeThePrompt_data() { TestSupport::promptBannerRows(); }

void PeerTests::bannersBeforeThePrompt()
{
    TestSupport::BannerSshd own;
    QM_REQUIRE_PEER(own.start(), "could not start a private sshd with a banner");
    const TestSupport::Sshd info = own.info();

    TerminalSession session(TestSupport::profileFor(info, false), info.password, std::nullopt);
    logInWithPassword(session);
    if (QTest::currentTestFailed())
        return;
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY2(!screenText(runtime->view()).contains(info.password), qPrintable(screenText(runtime->view())));
    session.disconnect();
}

QTEST_MAIN(PeerTests)
#include "PeerTests.moc"
