// Terminal sessions against the real loopback sshd. Each test first trusts
// the fixture's host key through HostKeyStore, so ssh checks it strictly
// against our known_hosts and never asks its yes/no question.

#include "FixtureHostKey.h"
#include "HostKeyStore.h"
#include "SessionTerminalRuntime.h"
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
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString socket = dir.filePath(u"agent.sock"_s);
    QProcess agent;
    agent.start(u"/usr/bin/ssh-agent"_s, {u"-D"_s, u"-a"_s, socket});
    QVERIFY(agent.waitForStarted());
    QTRY_VERIFY(QFileInfo::exists(socket));
    QProcess add;
    QProcessEnvironment addEnv = QProcessEnvironment::systemEnvironment();
    addEnv.insert(u"SSH_AUTH_SOCK"_s, socket);
    add.setProcessEnvironment(addEnv);
    add.start(u"/usr/bin/ssh-add"_s, {m_sshd.clientKey});
    QVERIFY(add.waitForFinished(10000));
    QCOMPARE(add.exitCode(), 0);
    qputenv("SSH_AUTH_SOCK", socket.toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("SSH_AUTH_SOCK"); });

    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    TerminalSession session(profile, std::nullopt, std::nullopt);
    session.connect();
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    session.send(u"echo \"agent=$((6*7))\""_s);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(session.runtime()->view()).contains(u"agent=42"_s), 10000);
    session.disconnect();
    agent.terminate();
    QVERIFY(agent.waitForFinished(10000));
}

void PeerTests::passwordAnsweredOnce()
{
    TerminalSession session(TestSupport::profileFor(m_sshd, false), m_sshd.password, std::nullopt);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY(runtime);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QVERIFY(runtime->view()->didSendPassword());
    QCOMPARE(runtime->view()->savedPassword, std::nullopt); // forgotten after the login
    const QString screen = screenText(runtime->view());
    QCOMPARE(screen.count(u"password:"_s, Qt::CaseInsensitive), 1);
    session.disconnect();
}

void PeerTests::wrongPasswordIsNotRetried()
{
    TerminalSession session(TestSupport::profileFor(m_sshd, false), u"not-the-password"_s, std::nullopt);
    session.setReconnectTick(10ms);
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
    QTest::qWait(200);
    QCOMPARE(session.state(), ConnectionState::disconnected());
}

void PeerTests::stoppedServerIsRetried()
{
    TestSupport::OwnSshd own;
    QM_REQUIRE_PEER(own.start(), "could not start a private sshd");
    const TestSupport::Sshd info = own.info();
    QVERIFY(TestSupport::trustHostKey(info));
    QVERIFY(own.stop());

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

QTEST_MAIN(PeerTests)
#include "PeerTests.moc"
