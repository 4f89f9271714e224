// The runner against real loopback sshds with the user's own ssh
// configuration (~/.ssh/config of a private home): a hop that the
// configuration adds behind the profile's jump host gets no password, and
// a HostKeyAlias there does not change which trusted key is compared.

#include "Files.h"
#include "FixtureHostKey.h"
#include "PasswordPrompt.h"
#include "PrivateAccountHome.h"
#include "RemoteCommandRun.h"
#include "SSHArguments.h"
#include "TestSupport.h"

#include <QtTest>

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

QM_PRIVATE_HOME_TEST_MAIN(UserConfigPeerTests)

#include "UserConfigPeerTests.moc"
