// The runner against the real loopback sshd: the password prompt of a host
// that the user's ssh configuration renames (HostName, HostKeyAlias) is
// still the target's, and data a remote command prints arrives untouched on
// its own pipe. The configuration is the test's own file, given with -F to
// the run and, through the run's options, to "ssh -G".
//
// A second sshd on the same address is a jump host whose prompts read
// exactly like the target's (same user, same address, another port): it
// gets no password, whether it is the profile's jump host or a hop of the
// user's configuration, and the target still logs in through it with its
// key.

#include "BackgroundClient.h"
#include "FixtureHostKey.h"
#include "Files.h"
#include "PasswordPrompt.h"
#include "PromptBanners.h"
#include "QuestionSshd.h"
#include "RemoteCommandRun.h"
#include "SSHArguments.h"
#include "SshAgent.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class PeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void renamedTargetIsAnswered_data();
    void renamedTargetIsAnswered();
    void profileJumpHostAsksInVain();
    void throughKeyedJumpHostTargetLogsIn();
    void jumpHostKeyTrustedNowhere();
    void configHopGetsNothing_data();
    void configHopGetsNothing();
    void hopInTheTargetsWordsGetsNothing();
    void bannersBeforeThePrompt_data();
    void bannersBeforeThePrompt();
    void secondFactorIsNamedNotRefused();
    void lockedKeySaysToUnlockIt_data();
    void lockedKeySaysToUnlockIt();

private:
    using Outcome = TestSupport::RemoteCommandRun;
    Outcome run(const ServerProfile &profile, const QStringList &options) const
    {
        return TestSupport::runRemoteCommand(profile, m_sshd.password, options);
    }
    // The run's options with the test's own ssh configuration.
    QStringList configOptions(const QString &host) const;
    QString jumpLog() const { return TestSupport::readText(m_jump.info().dir + u"/sshd.log"_s); }
    // What the asking hop of qm-asking-hop got.
    QString hopLog() const { return m_dir.filePath(u"hop-got"_s); }
    ServerProfile throughJumpHost() const;

    TestSupport::Sshd m_sshd;
    TestSupport::OwnSshd m_jump;
    QTemporaryDir m_dir;
};

using TestSupport::writeText;

void PeerTests::initTestCase()
{
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "the loopback sshd is not running (run the tests with scripts/test)");
    m_sshd = *sshd;
    QVERIFY(m_dir.isValid());
    const QStringList key = m_sshd.hostKeyPublic.split(u' ');
    QVERIFY(key.size() >= 2);
    const QString entry = key[0] + u' ' + key[1] + u'\n';
    QVERIFY(m_jump.start());
    const TestSupport::Sshd jump = m_jump.info();
    const QStringList jumpKey = jump.hostKeyPublic.split(u' ');
    QVERIFY(jumpKey.size() >= 2);
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    QVERIFY(TestSupport::trustHostKey(jump));
    const QString knownHosts = m_dir.filePath(u"known_hosts"_s);
    QVERIFY(writeText(knownHosts, u"[127.0.0.1]:%1 "_s.arg(m_sshd.port) + entry + u"qmalias "_s + entry
                                      + u"[127.0.0.1]:%1 %2 %3\n"_s.arg(jump.port).arg(jumpKey[0], jumpKey[1])));
    // ProxyJump's inner ssh reads the same file (-F goes along) and finds
    // the jump host's key through the block for its bare address.
    QVERIFY(writeText(m_dir.filePath(u"config"_s),
                      u"Host qm-named\n  HostName 127.0.0.1\n"
                      "Host qm-aliased\n  HostName 127.0.0.1\n  HostKeyAlias qmalias\n"
                      "Host qm-jumped\n  HostName 127.0.0.1\n  ProxyJump %1@127.0.0.1:%2\n"
                      "Host qm-asking-hop\n  HostName 127.0.0.1\n  ProxyCommand %4 %5 %h %p %r\n"
                      "Host qm-proxied\n  HostName 127.0.0.1\n"
                      "  ProxyCommand /usr/bin/ssh -F /dev/null -o UserKnownHostsFile=%3 -o StrictHostKeyChecking=yes"
                      " -o PubkeyAuthentication=no -p %2 -W %h:%p %1@127.0.0.1\n"
                      "Host 127.0.0.1\n  UserKnownHostsFile %3\n  StrictHostKeyChecking yes\n"
                      "  PubkeyAuthentication no\n"_s.arg(m_sshd.user)
                          .arg(jump.port)
                          .arg(knownHosts)
                          .arg(TestSupport::sourceDir() + u"/tests/fixtures/askpass-hop"_s, hopLog())));
}

QStringList PeerTests::configOptions(const QString &host) const
{
    return {u"-F"_s, m_dir.filePath(u"config"_s), u"-p"_s, QString::number(m_sshd.port),
            u"-o"_s, u"UserKnownHostsFile="_s + m_dir.filePath(u"known_hosts"_s),
            u"-o"_s, u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"NumberOfPasswordPrompts=1"_s,
            u"-o"_s, u"PubkeyAuthentication=no"_s, u"-o"_s, u"ConnectTimeout=12"_s,
            u"--"_s, m_sshd.user + u'@' + host};
}

// The profile's jump host: the test account on the second sshd, which
// lets it in by password or with that sshd's own key, never the target's.
ServerProfile PeerTests::throughJumpHost() const
{
    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    profile.jumpHostEnabled = true;
    profile.jumpHost = u"127.0.0.1"_s;
    profile.jumpPort = m_jump.info().port;
    return profile;
}

void PeerTests::profileJumpHostAsksInVain()
{
    const ServerProfile profile = throughJumpHost();
    const auto options = SSHArguments::make(profile, true);
    QVERIFY(options);
    const Outcome outcome = run(profile, *options);
    QVERIFY2(!jumpLog().contains(u"Accepted password"_s), qPrintable(jumpLog()));
    QVERIFY2(!outcome.passwordSent, qPrintable(outcome.text));
    QCOMPARE(outcome.status, 255);
    QCOMPARE(outcome.sentence, PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::jumpHostPassword));
}

void PeerTests::throughKeyedJumpHostTargetLogsIn()
{
    // Only an agent holds the jump host's key; the target does not take it
    // and asks for its password.
    TestSupport::SshAgent agent;
    QVERIFY(agent.start(m_jump.info().clientKey));

    const ServerProfile profile = throughJumpHost();
    const auto options = SSHArguments::make(profile, true);
    QVERIFY(options);
    const Outcome outcome = run(profile, *options);
    QVERIFY2(outcome.passwordSent, qPrintable(outcome.text));
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.data, QByteArray("logged-in\n"));
    QVERIFY(jumpLog().contains(u"Accepted publickey for "_s + m_sshd.user));
    QVERIFY(!jumpLog().contains(u"Accepted password"_s));
}

// The jump host under a name whose key nobody trusted: its batch-mode ssh
// asks nothing and the run says what to do.
void PeerTests::jumpHostKeyTrustedNowhere()
{
    ServerProfile profile = throughJumpHost();
    profile.jumpHost = u"localhost"_s;
    const auto options = SSHArguments::make(profile, true);
    QVERIFY(options);
    const Outcome outcome = run(profile, *options);
    QVERIFY2(outcome.text.contains(u"Host key verification failed."_s), qPrintable(outcome.text));
    QCOMPARE(outcome.status, 255);
    QCOMPARE(outcome.sentence, PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::jumpHostKey));
}

// A hop that the user's configuration adds asks in the target's words:
// nothing answers it, and the run says why.
void PeerTests::configHopGetsNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("ProxyJump") << u"qm-jumped"_s;
    QTest::newRow("ProxyCommand") << u"qm-proxied"_s;
}

void PeerTests::configHopGetsNothing()
{
    QFETCH(QString, host);
    ServerProfile profile;
    profile.host = host;
    profile.port = m_sshd.port;
    profile.username = m_sshd.user;
    const Outcome outcome = run(profile, configOptions(host));
    // The hop was reached and asked, and no password reached it, not even an empty one.
    QVERIFY2(jumpLog().contains(u"Connection from 127.0.0.1"_s), qPrintable(jumpLog()));
    QVERIFY2(!jumpLog().contains(u"password for"_s), qPrintable(jumpLog()));
    QVERIFY(!outcome.passwordSent);
    QCOMPARE(outcome.sentence, PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::hopPassword));
}

// A hop whose question reads exactly like the target's (a carriage return
// after ssh's "(USER@JUMP) " prefix, then the target's prompt): no answer
// at all reaches it, and the run stops naming the hop.
void PeerTests::hopInTheTargetsWordsGetsNothing()
{
    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    profile.host = u"qm-asking-hop"_s;
    const Outcome outcome = run(profile, configOptions(u"qm-asking-hop"_s));
    QVERIFY(!outcome.passwordSent);
    QCOMPARE(outcome.status, 15);
    QCOMPARE(outcome.sentence, PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::hopPassword));
    QVERIFY2(!TestSupport::readText(hopLog()).contains(u"got:"_s), qPrintable(TestSupport::readText(hopLog())));
}

void PeerTests::renamedTargetIsAnswered_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("HostName") << u"qm-named"_s;       // prompt: qmtest@127.0.0.1's password:
    QTest::newRow("HostKeyAlias") << u"qm-aliased"_s; // prompt: qmtest@qmalias's password:
}

void PeerTests::renamedTargetIsAnswered()
{
    QFETCH(QString, host);
    ServerProfile profile;
    profile.host = host;
    profile.port = m_sshd.port;
    profile.username = m_sshd.user;

    const Outcome outcome = TestSupport::runRemoteCommand(profile, m_sshd.password, configOptions(host),
                                                          u"printf 'ok\\033[31m\\r\\n\\377'"_s);
    QVERIFY2(outcome.passwordSent, qPrintable(outcome.text));
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.data, QByteArray("ok\x1b[31m\r\n\xff"));
}

// A banner before the prompt: nothing typed shows in the run's text, and
// the real prompt after it is answered.
void PeerTests::bannersBeforeThePrompt_data() { TestSupport::promptBannerRows(); }

void PeerTests::bannersBeforeThePrompt()
{
    TestSupport::BannerSshd own;
    QM_REQUIRE_PEER(own.start(), "could not start a private sshd with a banner");
    const TestSupport::Sshd info = own.info();
    const ServerProfile profile = TestSupport::profileFor(info, false);
    const auto options = SSHArguments::make(profile, true);
    QVERIFY(options);

    const Outcome outcome = TestSupport::runRemoteCommand(profile, info.password, *options);
    QVERIFY2(!outcome.rawText.contains(info.password), qPrintable(outcome.rawText));
    QVERIFY2(outcome.status == 0, qPrintable(outcome.rawText));
    QCOMPARE(outcome.data, QByteArray("logged-in\n"));
    QVERIFY(outcome.passwordSent);
}

// A two-factor target: "Password: " and then a one-time password. The
// saved password goes once, and the run ends naming the second question,
// not saying that the password was wrong.
void PeerTests::secondFactorIsNamedNotRefused()
{
    TestSupport::QuestionSshd target;
    QM_REQUIRE_PEER(target.start("One-time password: ", u"424242"_s, true),
                    "could not start an sshd with a second factor (needs root and pam_qm_question.so)");
    const ServerProfile profile = TestSupport::profileFor(target.info(), false);
    const auto options = SSHArguments::make(profile, true);
    QVERIFY(options);
    const Outcome outcome = run(profile, *options);
    QVERIFY2(outcome.passwordSent, qPrintable(outcome.text));
    QCOMPARE(outcome.status, 15);
    // ssh names the host as our known_hosts lists it.
    QCOMPARE(outcome.sentence, PasswordPrompt::stalledPromptSentence(u"(%1@[127.0.0.1]:%2) One-time password: "_s
                                                                           .arg(m_sshd.user)
                                                                           .arg(target.info().port)));
}

// Background runs are in batch mode, where ssh skips a key it cannot
// unlock without a word and reads as refused: the run says that the key
// must be unlocked, unless the agent holds it (then it logs in) or the key
// has no passphrase (then the server refused it).
void PeerTests::lockedKeySaysToUnlockIt_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("agentKey"); // none: no agent
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("saysToUnlock");
    const QString ours = m_sshd.clientKey;
    const QString other = m_jump.info().clientKey;
    QTest::newRow("no agent") << true << QString() << 255 << true;
    QTest::newRow("the agent holds another key") << true << other << 255 << true;
    QTest::newRow("the agent holds it") << true << ours << 0 << false;
    QTest::newRow("no passphrase, refused") << false << QString() << 255 << false;
}

void PeerTests::lockedKeySaysToUnlockIt()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, agentKey);
    QFETCH(int, status);
    QFETCH(bool, saysToUnlock);
    // A copy of the key the target takes, without its .pub: the public key
    // comes from the file itself. Unencrypted: a key the target does not take.
    const QString key = m_dir.filePath(u"locked_key"_s);
    QFile::remove(key);
    QVERIFY(QFile::copy(encrypted ? m_sshd.clientKey : m_jump.info().clientKey, key));
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
    if (encrypted) {
        QProcess keygen;
        keygen.start(u"/usr/bin/ssh-keygen"_s, {u"-q"_s, u"-p"_s, u"-P"_s, QString(), u"-N"_s, u"kp-secret"_s, u"-f"_s, key});
        QVERIFY(keygen.waitForFinished(10000) && keygen.exitCode() == 0);
    }
    const QByteArray oldAgent = qgetenv("SSH_AUTH_SOCK");
    qunsetenv("SSH_AUTH_SOCK");
    std::optional<TestSupport::SshAgent> agent;
    if (!agentKey.isEmpty())
        QVERIFY(agent.emplace().start(agentKey));

    ServerProfile profile = TestSupport::profileFor(m_sshd, false);
    profile.identityFile = key;
    const auto options = SSHArguments::make(profile, true);
    QVERIFY(options);
    const Outcome outcome = run(profile, *options);
    agent.reset();
    if (!oldAgent.isEmpty())
        qputenv("SSH_AUTH_SOCK", oldAgent);
    QCOMPARE(outcome.status, status);
    const QString unlock = PasswordPrompt::sentence(PasswordPrompt::UnansweredPrompt::lockedKey);
    QCOMPARE(outcome.sentence, saysToUnlock ? std::optional(unlock) : std::nullopt);
    if (status != 0)
        QVERIFY2(outcome.text.contains(u"Permission denied"_s), qPrintable(outcome.text));
}

QTEST_GUILESS_MAIN(PeerTests)
#include "PeerTests.moc"
