// The runner against real loopback sshds with the user's own ssh
// configuration (~/.ssh/config of a private home): a hop that the
// configuration adds behind the profile's jump host gets no password, nor
// does a ProxyCommand that asks our askpass socket (itself, or by running
// our askpass), and a HostKeyAlias there does not change which trusted key
// is compared.

#include "AskpassService.h"
#include "ChildProcesses.h"
#include "Files.h"
#include "FixtureHostKey.h"
#include "PasswordPrompt.h"
#include "PrivateAccountHome.h"
#include "RemoteCommandRun.h"
#include "SSHArguments.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::knownHostsLine;
using TestSupport::writeText;
using Outcome = TestSupport::RemoteCommandRun;

Outcome run(const ServerProfile &profile, const std::optional<QString> &password)
{
    const auto options = SSHArguments::make(profile, true);
    return options ? TestSupport::runRemoteCommand(profile, password, *options) : Outcome{};
}

} // namespace

class UserConfigPeerTests : public QObject {
    Q_OBJECT
public:
    explicit UserConfigPeerTests(std::optional<QString> home) : m_home(std::move(home)) {}

private Q_SLOTS:
    void initTestCase();
    void hopBehindTheJumpHostGetsNothing();
    void configHostKeyAliasStillFindsOurKey();
    void changedKeyStillStops();
    void flippingMatchExecHopGetsNothing();
    void proxyCommandGetsNothing_data();
    void proxyCommandGetsNothing();
    void nothingOutlivesAKilledApplication();

private:
    bool writeConfig(const QString &text) const { return TestSupport::writeSshConfig(*m_home, text); }

    std::optional<QString> m_home;
    TestSupport::Sshd m_sshd;
};

void UserConfigPeerTests::initTestCase()
{
    QM_REQUIRE_PRIVATE_HOME(m_home);
    QM_REQUIRE_TRUSTED_SSHD(m_sshd);
}

// Profile: the target through jump host J; the user's configuration sends
// J through B, which has the target's user and address. J's own ssh is in
// batch mode, but the one ssh starts for B is not and asks (through the
// askpass) in the target's words: B must not get the password.
void UserConfigPeerTests::hopBehindTheJumpHostGetsNothing()
{
    TestSupport::OwnSshd jumpSshd;
    TestSupport::OwnSshd gatewaySshd;
    QM_REQUIRE_PEER(jumpSshd.start() && gatewaySshd.start(), "could not start the private sshds");
    const TestSupport::Sshd jump = jumpSshd.info();
    const TestSupport::Sshd gateway = gatewaySshd.info();
    // J lets the user in with the key of ~/.ssh; B and the target want the password.
    QVERIFY(QFile::remove(jump.dir + u"/authkeys/"_s + jump.user));
    QVERIFY(QFile::copy(m_sshd.clientKey + u".pub"_s, jump.dir + u"/authkeys/"_s + jump.user));
    QVERIFY(QFile::copy(m_sshd.clientKey, *m_home + u"/.ssh/id_ed25519"_s));
    QVERIFY(QFile::setPermissions(*m_home + u"/.ssh/id_ed25519"_s, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(writeText(*m_home + u"/.ssh/known_hosts"_s, knownHostsLine(jump) + knownHostsLine(gateway)));
    QVERIFY(writeConfig(u"Host qm-jump\n  HostName 127.0.0.1\n  ProxyJump %1@127.0.0.1:%2\n"
                        "Host 127.0.0.1\n  PubkeyAuthentication no\n"_s.arg(gateway.user)
                            .arg(gateway.port)));

    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    profile.jumpHostEnabled = true;
    profile.jumpHost = u"qm-jump"_s;
    profile.jumpPort = jump.port;
    const Outcome outcome = run(profile, m_sshd.password);
    const QString gatewayLog = TestSupport::readText(gateway.dir + u"/sshd.log"_s);
    // B was reached and asked, and got nothing.
    QVERIFY2(gatewayLog.contains(u"Connection from 127.0.0.1"_s), qPrintable(gatewayLog));
    QVERIFY2(!gatewayLog.contains(u"password for"_s), qPrintable(gatewayLog));
    QVERIFY(!outcome.passwordSent);
    QCOMPARE(outcome.sentence, PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::hopPassword));
    QVERIFY(QFile::remove(*m_home + u"/.ssh/id_ed25519"_s));
}

// "Host *" / "HostKeyAlias" in the user's configuration would make ssh look
// the key up under that alias, which our known_hosts does not list.
void UserConfigPeerTests::configHostKeyAliasStillFindsOurKey()
{
    QVERIFY(writeConfig(u"Host *\n  HostKeyAlias qm-alias-t\n"_s));
    const Outcome outcome = run(TestSupport::profileFor(m_sshd, true), std::nullopt);
    QVERIFY2(outcome.status == 0, qPrintable(outcome.text));
    QCOMPARE(outcome.data, QByteArray("logged-in\n"));
}

void UserConfigPeerTests::changedKeyStillStops()
{
    TestSupport::OwnSshd own;
    QM_REQUIRE_PEER(own.start(), "could not start a private sshd");
    const TestSupport::Sshd info = own.info();
    QVERIFY(TestSupport::trustHostKey(info));
    QVERIFY(own.rekey());
    QVERIFY(writeConfig(u"Host *\n  HostKeyAlias qm-alias-t\n"_s));
    const Outcome outcome = run(TestSupport::profileFor(info, true), std::nullopt);
    QCOMPARE(outcome.status, 255);
    QVERIFY(outcome.data.isEmpty());
    QVERIFY2(outcome.text.contains(u"REMOTE HOST IDENTIFICATION HAS CHANGED"_s), qPrintable(outcome.text));
}

// A Match exec whose answer changes between two runs (a network check, a
// time window; here a file): the run that finds no hop answers the target,
// the one the hop comes to gives it nothing.
void UserConfigPeerTests::flippingMatchExecHopGetsNothing()
{
    TestSupport::OwnSshd hopSshd;
    QM_REQUIRE_PEER(hopSshd.start(), "could not start a private sshd");
    const TestSupport::Sshd hop = hopSshd.info();
    const QString flag = *m_home + u"/hop-on"_s;
    const QString hopKnownHosts = *m_home + u"/hop_known_hosts"_s;
    QVERIFY(writeText(hopKnownHosts, knownHostsLine(hop)));
    QVERIFY(writeConfig(u"Match host 127.0.0.1 exec \"test -f %1\"\n"
                        "  ProxyCommand /usr/bin/ssh -F /dev/null -o UserKnownHostsFile=%2 -o StrictHostKeyChecking=yes"
                        " -o PubkeyAuthentication=no -p %3 -W %h:%p %4@127.0.0.1\n"
                        "Host 127.0.0.1\n  PubkeyAuthentication no\n"_s.arg(flag, hopKnownHosts)
                            .arg(hop.port)
                            .arg(hop.user)));
    const ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    const Outcome direct = run(profile, m_sshd.password);
    QVERIFY2(direct.status == 0 && direct.passwordSent, qPrintable(direct.text));
    QCOMPARE(direct.data, QByteArray("logged-in\n"));

    QVERIFY(writeText(flag, u"on"_s));
    const Outcome hopped = run(profile, m_sshd.password);
    const QString hopLog = TestSupport::readText(hop.dir + u"/sshd.log"_s);
    QVERIFY2(hopLog.contains(u"Connection from 127.0.0.1"_s), qPrintable(hopLog));
    QVERIFY2(!hopLog.contains(u"password for"_s), qPrintable(hopLog));
    QVERIFY(!hopped.passwordSent);
    QCOMPARE(hopped.sentence, PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::hopPassword));
    QVERIFY(QFile::remove(flag));
}

// ssh's own child asks: a ProxyCommand that connects to the socket itself
// (then carries the connection), or one that runs our askpass, whose
// answer would land in ssh's connection (LogLevel DEBUG1 prints the
// "banner" it read). Neither gets the password; in the first the target's
// own question still gets it.
void UserConfigPeerTests::proxyCommandGetsNothing_data()
{
    QTest::addColumn<QString>("proxyCommand");
    QTest::addColumn<bool>("logsIn");
    QTest::newRow("connects to the socket itself")
        << u"%1 %2 %r %h %p"_s.arg(TestSupport::binaryDir() + u"/tests/bin/remote-socket-proxy"_s,
                                    *m_home + u"/proxy-got"_s)
        << true;
    QTest::newRow("runs our askpass") << u"%1 \"%r@%h's password: \""_s.arg(AskpassService::programPath())
                                      << false;
}

void UserConfigPeerTests::proxyCommandGetsNothing()
{
    QFETCH(QString, proxyCommand);
    QFETCH(bool, logsIn);
    const QString got = *m_home + u"/proxy-got"_s;
    QFile::remove(got);
    QVERIFY(writeConfig(u"Host 127.0.0.1\n  PubkeyAuthentication no\n  LogLevel DEBUG1\n  ProxyCommand "_s
                        + proxyCommand + u'\n'));
    const Outcome outcome = run(TestSupport::profileFor(m_sshd, false), m_sshd.password);
    QVERIFY(QFile::remove(*m_home + u"/.ssh/config"_s));
    QVERIFY2(!outcome.rawText.contains(m_sshd.password), qPrintable(outcome.rawText));
    if (logsIn) {
        QVERIFY2(QFileInfo::exists(got), "the ProxyCommand did not run");
        QCOMPARE(TestSupport::readText(got), u"N"_s);
        QVERIFY2(outcome.status == 0 && outcome.passwordSent, qPrintable(outcome.text));
        QCOMPARE(outcome.data, QByteArray("logged-in\n"));
    } else {
        QVERIFY(!outcome.passwordSent);
        QCOMPARE(outcome.sentence, PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::hopPassword));
    }
}

// The user's ControlMaster auto / ControlPersist: a background run makes no
// master that would outlive the application, and while it runs, the
// password is in no child's command line or environment and in no file.
void UserConfigPeerTests::nothingOutlivesAKilledApplication()
{
    QVERIFY(writeConfig(u"Host *\n  ControlMaster auto\n  ControlPath ~/.ssh/cm-%C\n  ControlPersist 10m\n"
                        "Host 127.0.0.1\n  PubkeyAuthentication no\n"_s));
    QProcess probe;
    // The harness hands the password to the tests in the environment: the
    // probe, standing for the application, has none of that.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (environment.value(name).contains(m_sshd.password))
            environment.remove(name);
    }
    probe.setProcessEnvironment(environment);
    probe.start(TestSupport::binaryDir() + u"/tests/bin/remote-login-probe"_s,
                {QString::number(m_sshd.port), m_sshd.user});
    QVERIFY(probe.waitForStarted());
    probe.write((m_sshd.password + u'\n').toUtf8());
    // Every process under the probe, as often as it can be seen, until the
    // remote command runs.
    const QByteArray secret = m_sshd.password.toUtf8();
    QStringList seen;
    QElapsedTimer clock;
    clock.start();
    while (!probe.readAllStandardOutput().contains("ready") && clock.elapsed() < 30000) {
        for (const qint64 pid : ChildProcesses::descendantsOf(probe.processId())) {
            for (const char *part : {"cmdline", "environ"}) {
                QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1StringView(part)));
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
                    seen << file.fileName();
            }
        }
        probe.waitForReadyRead(5);
    }
    QVERIFY2(clock.elapsed() < 30000, "the probe did not log in");
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u' ')));
    for (const QString &folder : {*m_home + u"/.ssh"_s, qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile content(file.filePath());
            QVERIFY2(!(content.open(QIODevice::ReadOnly) && content.readAll().contains(secret)),
                     qPrintable(file.filePath()));
        }
    }
    QVERIFY(!ChildProcesses::descendantsOf(probe.processId()).isEmpty());
    const QList<qint64> children = ChildProcesses::descendantsOf(probe.processId());

    probe.kill();
    QVERIFY(probe.waitForFinished(10000));
    // No ssh of the run lives on, nor a master in the background.
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::none_of(children, [](qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }),
                             10000);
    QCOMPARE(QDir(*m_home + u"/.ssh"_s).entryList({u"cm-*"_s}, QDir::System | QDir::AllEntries), QStringList());
    QVERIFY(QFile::remove(*m_home + u"/.ssh/config"_s));
}

QM_PRIVATE_HOME_TEST_MAIN(UserConfigPeerTests)

#include "UserConfigPeerTests.moc"
