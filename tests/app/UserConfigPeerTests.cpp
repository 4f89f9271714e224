// The checks before a connection with the user's own ssh configuration
// (~/.ssh/config of a private home): a profile host that is a Host alias
// there is probed and scanned at the address "ssh -G" resolves, and its
// key is recorded under the profile's own name.

#include "ConnectionFlow.h"
#include "FixtureHostKey.h"
#include "PrivateAccountHome.h"
#include "TestSupport.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class UserConfigPeerTests : public QObject {
    Q_OBJECT
public:
    explicit UserConfigPeerTests(std::optional<QString> home) : m_home(std::move(home)) {}

private Q_SLOTS:
    void hostAliasIsCheckedWhereSshGoes();

private:
    std::optional<QString> m_home;
};

void UserConfigPeerTests::hostAliasIsCheckedWhereSshGoes()
{
    QM_REQUIRE_PRIVATE_HOME(m_home);
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "the loopback sshd is not running (run the tests with scripts/test)");
    QVERIFY(TestSupport::writeSshConfig(*m_home, u"Host qm-tgtalias\n  HostName 127.0.0.1\n"_s));

    const ConnectionCheckers checkers = ConnectionCheckers::system();
    QObject context;
    std::optional<std::optional<QString>> probed;
    checkers.probePort(u"qm-tgtalias"_s, sshd->port, &context,
                       [&probed](std::optional<QString> problem) { probed = problem; });
    QTRY_VERIFY_WITH_TIMEOUT(probed.has_value(), 15000);
    QCOMPARE(*probed, std::nullopt);

    ServerProfile profile = TestSupport::profileFor(*sshd, false);
    profile.host = u"qm-tgtalias"_s;
    std::optional<HostKeyCheckResult> checked;
    checkers.checkHostKey(profile, &context, [&checked](const HostKeyCheckResult &result) { checked = result; });
    QTRY_VERIFY_WITH_TIMEOUT(checked.has_value(), 20000);
    const auto *unknown = std::get_if<HostKeyCheckResult::Unknown>(&checked->value);
    const auto *failed = std::get_if<HostKeyCheckResult::Failed>(&checked->value);
    QVERIFY2(unknown, failed ? qPrintable(failed->message) : "not unknown");
    QCOMPARE(unknown->record.host, u"qm-tgtalias"_s);
    QCOMPARE(unknown->record.port, sshd->port);
    QCOMPARE(unknown->record.publicKey, sshd->hostKeyPublic.split(u' ').value(1));
}

QM_PRIVATE_HOME_TEST_MAIN(UserConfigPeerTests)

#include "UserConfigPeerTests.moc"
