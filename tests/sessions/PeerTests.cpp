// Terminal sessions against the real loopback sshd. Each test first trusts
// the fixture's host key through HostKeyStore, so ssh checks it strictly
// against our known_hosts and never asks its yes/no question.

#include "AskpassService.h"
#include "FallbackRuntimeFolder.h"
#include "Files.h"
#include "FixtureHostKey.h"
#include "HostKeyStore.h"
#include "PromptBanners.h"
#include "QuestionSshd.h"
#include "SilentServer.h"
#include "SessionTerminalRuntime.h"
#include "SshAgent.h"
#include "TerminalCommand.h"
#include "TerminalSession.h"
#include "TerminalViewContainer.h"
#include "TestSupport.h"
#include "TovikProcessTerminalView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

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

// Connects session and waits until a question in the target's words is on
// screen: the askpass asks the user there.
void connectUntilTargetPrompt(TerminalSession &session, const QString &user)
{
    session.connect();
    QVERIFY(session.runtime());
    QTRY_VERIFY2_WITH_TIMEOUT(screenText(session.runtime()->view()).contains(user + u"@127.0.0.1's password:"_s),
                              qPrintable(screenText(session.runtime()->view())), loginTimeout);
}

// The screen's last line that holds text.
QString lastLine(TovikProcessTerminalView *view)
{
    const QStringList lines = screenText(view).split(u'\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].trimmed().isEmpty())
            return lines[i].trimmed();
    }
    return {};
}

// Connects session and waits for the login the saved password made.
void logInWithPassword(TerminalSession &session)
{
    session.connect();
    QVERIFY(session.runtime());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QVERIFY(session.runtime()->passwordGiven());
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
    void hopOnlyTheTabsTerminalAddsGetsNothing();
    void hopPasswordTypedByTheUserLogsIn();
    void hopInTheTargetsWordsGetsTheUsersAnswer();
    void hopBehindLineFeedsIsNamed();
    void silentServerEndsWithinTheBound_data();
    void silentServerEndsWithinTheBound();
    void secondQuestionFromTheTarget_data();
    void secondQuestionFromTheTarget();
    void refusedSavedPasswordLeavesTheUserToType();
    void noAskpassSaysWhyAndLeavesTheUserToType();
    void keyPassphraseIsAskedInTheTab();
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
    // Asked through the askpass: the question never showed, nor was
    // anything typed into the terminal.
    const QString screen = screenText(runtime->view());
    QCOMPARE(screen.count(u"password:"_s, Qt::CaseInsensitive), 0);
    QVERIFY(!runtime->view()->didSendPassword());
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
// to a jump host whose prompt reads exactly like the target's: the saved
// password does not go there; the hop's question waits on the tab's
// terminal for the user. The hop logs in inside the outer ssh's wait for
// the target's greeting: its question waits past any bound of the
// connection, and the tab still logs in.
void PeerTests::configProxyJumpGetsNothing()
{
    JumpHost jump;
    QM_REQUIRE_PEER(jump.start(m_sshd), "could not start a private sshd");
    QVERIFY(jump.writeConfig(u"Host qm-jumped\n  HostName 127.0.0.1\n  ProxyJump %1@127.0.0.1:%2\n"_s.arg(m_sshd.user)
                                 .arg(jump.info.port)));
    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    profile.host = u"qm-jumped"_s;
    TerminalSession session(profile, m_sshd.password, std::nullopt, jump.commandMaker());
    session.setReconnectTick(1h);
    connectUntilTargetPrompt(session, m_sshd.user);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!session.runtime()->passwordGiven());
    QVERIFY(session.statusLabel().endsWith(u"ssh 配置添加的跳板在询问…"_s));
    QVERIFY2(!jump.log().contains(u"password for"_s), qPrintable(jump.log()));
    // The user takes longer than any bound of the connection would allow.
    QTest::qWait(15000);
    QVERIFY2(session.state().isConnecting(), qPrintable(debugText(session.state())));
    session.runtime()->view()->sendInput((m_sshd.password + u'\n').toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QVERIFY(session.runtime()->passwordGiven());
    session.disconnect();
}

// A Match exec that adds a ProxyJump only where ssh's standard error is a
// terminal: true for the tab's ssh, false for any ssh asked about it on
// the side. The hop's question is still the user's.
void PeerTests::hopOnlyTheTabsTerminalAddsGetsNothing()
{
    JumpHost jump;
    QM_REQUIRE_PEER(jump.start(m_sshd), "could not start a private sshd");
    QVERIFY(jump.writeConfig(u"Match host 127.0.0.1 exec \"test %p = %1 && test -t 2\"\n"
                             "  ProxyJump %2@127.0.0.1:%3\n"_s.arg(m_sshd.port)
                                 .arg(m_sshd.user)
                                 .arg(jump.info.port)));
    TerminalSession session(TestSupport::profileFor(m_sshd, false), m_sshd.password, std::nullopt,
                            jump.commandMaker());
    connectUntilTargetPrompt(session, m_sshd.user);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!session.runtime()->passwordGiven());
    QVERIFY2(jump.log().contains(u"Connection from 127.0.0.1"_s), qPrintable(jump.log()));
    QVERIFY2(!jump.log().contains(u"password for"_s), qPrintable(jump.log()));
    session.disconnect();
}

// The profile's jump host with the target's user and address, both asking
// for a password: their questions read alike. The jump host's waits for
// the user on the tab's terminal, who types it; then the target's own
// question gets the saved password, and the tab logs in.
void PeerTests::hopPasswordTypedByTheUserLogsIn()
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
    QVERIFY(!runtime->passwordGiven());
    QVERIFY2(!jump.log().contains(u"password for"_s), qPrintable(jump.log()));
    // Named where the user looks: the header, and the mark before the words.
    const QString asking = u"跳板机 %1@127.0.0.1:%2 在询问…"_s.arg(m_sshd.user).arg(jump.info.port);
    QCOMPARE(session.statusLabel(), u"等待 SSH 认证 · "_s + asking);
    QVERIFY2(lastLine(runtime->view()).startsWith(asking.chopped(1) + u"  "_s + m_sshd.user + u"@127.0.0.1's password:"_s),
             qPrintable(screenText(runtime->view())));
    runtime->view()->sendInput((m_sshd.password + u'\n').toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QVERIFY(runtime->passwordGiven());
    QCOMPARE(jump.log().count(u"Accepted password for "_s + m_sshd.user), 1);
    QVERIFY2(!jump.log().contains(u"Failed password"_s), qPrintable(jump.log()));
    // Neither answer ever showed.
    QVERIFY(!screenText(runtime->view()).contains(m_sshd.password));
    session.disconnect();
}

// A hop whose question carries the target's words after a carriage return:
// the tab shows it on one line after the hop's mark, the user's answer goes
// to the hop, the saved password to the target alone.
void PeerTests::hopInTheTargetsWordsGetsTheUsersAnswer()
{
    QTemporaryDir dir;
    const QString got = dir.filePath(u"hop-got"_s);
    const QString config = dir.filePath(u"config"_s);
    const QString knownHosts = dir.filePath(u"known_hosts"_s);
    QVERIFY(writeText(knownHosts, knownHostsLine(m_sshd)));
    QVERIFY(writeText(config, u"Host 127.0.0.1\n  ProxyCommand %1 %2 %h %p %r\n  PubkeyAuthentication no\n"_s
                                  .arg(TestSupport::sourceDir() + u"/tests/fixtures/askpass-hop"_s, got)));
    TerminalSession session(TestSupport::profileFor(m_sshd, false), m_sshd.password, std::nullopt,
                            withConfig(config, knownHosts));
    session.setReconnectTick(1h);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QTRY_VERIFY2_WITH_TIMEOUT(lastLine(runtime->view())
                                  == u"ssh 配置添加的跳板在询问  (%1@jump) %1@127.0.0.1's password:"_s.arg(m_sshd.user),
                              qPrintable(screenText(runtime->view())), loginTimeout);
    runtime->view()->sendInput("typed-at-the-hop\n");
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QCOMPARE(TestSupport::readText(got).trimmed(), u"got:typed-at-the-hop"_s);
    QVERIFY(runtime->passwordGiven());
    session.disconnect();
}

// A hop whose question is forty line feeds and then the target's words:
// on the terminal it stays on one line after the hop's mark, and the
// header names the hop while it waits. The target's own question after it
// (no saved password here) looks as ssh's does, with no hop named.
void PeerTests::hopBehindLineFeedsIsNamed()
{
    QTemporaryDir dir;
    const QString got = dir.filePath(u"hop-got"_s);
    const QString config = dir.filePath(u"config"_s);
    const QString knownHosts = dir.filePath(u"known_hosts"_s);
    QVERIFY(writeText(knownHosts, knownHostsLine(m_sshd)));
    QVERIFY(writeText(config, u"Host 127.0.0.1\n  ProxyCommand %1 %2 %h %p %r linefeeds\n  PubkeyAuthentication no\n"_s
                                  .arg(TestSupport::sourceDir() + u"/tests/fixtures/askpass-hop"_s, got)));
    TerminalSession session(TestSupport::profileFor(m_sshd, false), std::nullopt, std::nullopt,
                            withConfig(config, knownHosts));
    session.setReconnectTick(1h);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    const QString target = m_sshd.user + u"@127.0.0.1's password:"_s;
    const QString hopLine = u"ssh 配置添加的跳板在询问  (%1@jump) "_s.arg(m_sshd.user) + target;
    QTRY_VERIFY2_WITH_TIMEOUT(lastLine(runtime->view()) == hopLine, qPrintable(screenText(runtime->view())),
                              loginTimeout);
    QCOMPARE(session.statusLabel(), u"等待 SSH 认证 · ssh 配置添加的跳板在询问…"_s);
    runtime->view()->sendInput("typed-at-the-hop\n");
    QTRY_COMPARE_WITH_TIMEOUT(lastLine(runtime->view()), target, loginTimeout);
    QCOMPARE(session.statusLabel(), u"等待 SSH 认证"_s);
    QCOMPARE(TestSupport::readText(got).trimmed(), u"got:typed-at-the-hop"_s);
    runtime->view()->sendInput((m_sshd.password + u'\n').toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    session.disconnect();
}

// A server that takes the connection and never greets still ends as a
// network failure within the bound, also behind the profile's jump host.
void PeerTests::silentServerEndsWithinTheBound_data()
{
    QTest::addColumn<bool>("throughJumpHost");
    QTest::newRow("direct") << false;
    QTest::newRow("silent jump host") << true;
}

void PeerTests::silentServerEndsWithinTheBound()
{
    QFETCH(bool, throughJumpHost);
    SilentServer silent;
    QVERIFY(silent.isListening());
    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    if (throughJumpHost) {
        profile.jumpHostEnabled = true;
        profile.jumpHost = u"127.0.0.1"_s;
        profile.jumpPort = silent.serverPort();
    } else {
        profile.port = silent.serverPort();
    }
    TerminalSession session(profile, m_sshd.password, std::nullopt);
    session.setReconnectTick(1h);
    QElapsedTimer clock;
    clock.start();
    session.connect();
    QTRY_VERIFY_WITH_TIMEOUT(silent.connections() > 0, loginTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!session.state().isConnecting(), 40000);
    QCOMPARE(session.state(), ConnectionState::failed(TerminalConnectionIssue::networkFailureMessage.toString()));
    QVERIFY2(clock.elapsed() >= 11000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(session.reconnectAttempt(), 1);
    QTRY_COMPARE(silent.openConnections(), 0);
    session.disconnect();
}

// A target that asks a second question after the saved password: a
// one-time password is a further question, quoted in the header; the
// password question again is the saved password refused.
void PeerTests::secondQuestionFromTheTarget_data()
{
    QTest::addColumn<QString>("savedPassword");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("typed");
    // ssh names the host as our known_hosts lists it.
    QTest::newRow("one-time password") << QString()
                                       << u"服务器进一步询问“(%1@[127.0.0.1]:%2) One-time password:”，请在终端中回答"_s
                                       << u"424242"_s;
    QTest::newRow("password refused") << u"an-old-password"_s
                                      << SessionTerminalRuntime::savedPasswordRefusedText() << QString();
}

void PeerTests::secondQuestionFromTheTarget()
{
    QFETCH(QString, savedPassword);
    QFETCH(QString, notice);
    QFETCH(QString, typed);
    TestSupport::QuestionSshd target;
    QM_REQUIRE_PEER(target.start("One-time password: ", u"424242"_s, true),
                    "could not start an sshd with a second factor (needs root and pam_qm_question.so)");
    const TestSupport::Sshd info = target.info();
    TerminalSession session(TestSupport::profileFor(info, false), savedPassword.isEmpty() ? info.password : savedPassword,
                            std::nullopt);
    session.setReconnectTick(1h);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    const QString expected = notice.contains(u"%1"_s) ? notice.arg(info.user).arg(info.port) : notice;
    QTRY_COMPARE_WITH_TIMEOUT(session.statusLabel(), u"等待 SSH 认证 · "_s + expected, loginTimeout);
    QVERIFY(runtime->passwordGiven());
    if (typed.isEmpty()) {
        session.disconnect();
        return;
    }
    // Not a word of refusal over the code's question.
    QVERIFY(session.passwordNotice().isEmpty());
    // The header changes when the askpass asks us; it shows the question a moment later.
    QTRY_VERIFY2(lastLine(runtime->view()).endsWith(u"One-time password:"_s), qPrintable(screenText(runtime->view())));
    runtime->view()->sendInput((typed + u'\n').toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    session.disconnect();
}

// A saved password the server no longer takes: it is offered once; the
// second question waits for the user, and the header says why.
void PeerTests::refusedSavedPasswordLeavesTheUserToType()
{
    TerminalSession session(TestSupport::profileFor(m_sshd, false), u"an-old-password"_s, std::nullopt);
    session.setReconnectTick(1h);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QTRY_COMPARE_WITH_TIMEOUT(session.passwordNotice(), SessionTerminalRuntime::savedPasswordRefusedText(),
                              loginTimeout);
    QVERIFY(runtime->passwordGiven());
    // ssh's second question waits on the terminal.
    QTRY_VERIFY2(screenText(runtime->view()).trimmed().endsWith(u"password:"_s), qPrintable(screenText(runtime->view())));
    QVERIFY(session.statusLabel().contains(SessionTerminalRuntime::savedPasswordRefusedText()));
    QVERIFY(session.state().isConnecting());
    runtime->view()->sendInput((m_sshd.password + u'\n').toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QCOMPARE(session.statusLabel(), u"已登录"_s);
    session.disconnect();
}

// A key's passphrase is asked on the tab's terminal, never answered with
// the saved password.
// The runtime folder was made beforehand by another user, so there is no
// askpass: ssh asks on the terminal itself, the header says why the saved
// password is not given, and the user's answer logs in.
void PeerTests::noAskpassSaysWhyAndLeavesTheUserToType()
{
    const passwd *account = getpwnam("qmtest");
    if (::geteuid() != 0 || !account)
        QSKIP("needs root and the test account qmtest (tests/fixtures/account)");
    // A first look, as in a fresh application; later tests look again.
    delete AskpassService::instance();
    TestSupport::FallbackRuntimeFolder runtimeFolder;
    QVERIFY(runtimeFolder.isValid());
    const QString folder = runtimeFolder.path();
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), account->pw_uid, account->pw_gid), 0);
    const auto again = qScopeGuard([] { delete AskpassService::instance(); });

    TerminalSession session(TestSupport::profileFor(m_sshd, false), m_sshd.password, std::nullopt);
    session.setReconnectTick(1h);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QVERIFY(runtime);
    QTRY_VERIFY2_WITH_TIMEOUT(screenText(runtime->view()).trimmed().endsWith(u"password:"_s),
                              qPrintable(screenText(runtime->view())), loginTimeout);
    QCOMPARE(session.statusLabel(),
             u"等待 SSH 认证 · "_s
                 + SessionTerminalRuntime::savedPasswordUnusableText(u"运行时目录 "_s + folder + u" 属于另一个用户"_s));
    QVERIFY(!runtime->passwordGiven());
    runtime->view()->sendInput((m_sshd.password + u'\n').toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    session.disconnect();
}

void PeerTests::keyPassphraseIsAskedInTheTab()
{
    QTemporaryDir dir;
    const QString key = dir.filePath(u"id_ed25519"_s);
    QVERIFY(QFile::copy(m_sshd.clientKey, key));
    QProcess keygen;
    keygen.start(u"/usr/bin/ssh-keygen"_s, {u"-q"_s, u"-p"_s, u"-P"_s, QString(), u"-N"_s, u"Phrase-7"_s, u"-f"_s, key});
    QVERIFY(keygen.waitForFinished(20000) && keygen.exitCode() == 0);
    ServerProfile profile = TestSupport::profileFor(m_sshd, true);
    profile.identityFile = key;
    TerminalSession session(profile, u"never-this"_s, std::nullopt);
    session.connect();
    SessionTerminalRuntime *runtime = session.runtime();
    QTRY_VERIFY_WITH_TIMEOUT(screenText(runtime->view()).contains(u"Enter passphrase for key"_s), loginTimeout);
    runtime->view()->sendInput("Phrase-7\n");
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), loginTimeout);
    QVERIFY(!runtime->passwordGiven());
    QVERIFY(!screenText(runtime->view()).contains(u"Phrase-7"_s));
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
