// Host-key scan, comparison and trust against real sshd instances on
// 127.0.0.1, and the generated known_hosts used by the real ssh client.

#include "FixtureHostKey.h"
#include "HostKeyStore.h"
#include "JsonStoreFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

ServerProfile profileFor(const TestSupport::Sshd &sshd) { return TestSupport::profileFor(sshd, true); }

HostKeyCheckResult checkNow(const ServerProfile &profile)
{
    QObject context;
    std::optional<HostKeyCheckResult> result;
    int calls = 0;
    HostKeyStore::check(profile, &context, [&](const HostKeyCheckResult &r) {
        result = r;
        ++calls;
    });
    if (!QTest::qWaitFor([&] { return calls > 0; }, 30000))
        return {HostKeyCheckResult::Failed{u"no answer"_s}};
    // The scan lives under the context: once it is gone, nothing is left
    // that could answer again.
    if (!QTest::qWaitFor([&] { return context.children().isEmpty(); }, 30000))
        return {HostKeyCheckResult::Failed{u"scan left over"_s}};
    if (calls != 1)
        return {HostKeyCheckResult::Failed{u"more than one answer"_s}};
    return *result;
}

QString keyField(const QString &publicKeyLine) { return publicKeyLine.section(u' ', 1, 1); }

} // namespace

class HostKeyPeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QDir(JsonStoreFile::dataFolder()).removeRecursively(); }
    void unknownThenTrustedAndUsableBySsh();
    void changedAfterTheServerIsRekeyed();
    void closedPortFails();
};

void HostKeyPeerTests::unknownThenTrustedAndUsableBySsh()
{
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd, "the loopback sshd fixture is not running (use scripts/test)");
    const ServerProfile profile = profileFor(*sshd);

    const HostKeyCheckResult first = checkNow(profile);
    const auto *unknown = std::get_if<HostKeyCheckResult::Unknown>(&first.value);
    QVERIFY(unknown);
    QCOMPARE(unknown->record.host, u"127.0.0.1"_s);
    QCOMPARE(unknown->record.port, sshd->port);
    QCOMPARE(unknown->record.algorithm, u"ssh-ed25519"_s);
    QCOMPARE(unknown->record.publicKey, keyField(sshd->hostKeyPublic));

    QVERIFY(!HostKeyStore::hasTrustedKey(profile));
    QVERIFY(HostKeyStore::trust(unknown->record));
    QVERIFY(HostKeyStore::hasTrustedKey(profile));
    QCOMPARE(checkNow(profile), HostKeyCheckResult{HostKeyCheckResult::Trusted{}});

    // The real client accepts the host through our known_hosts alone, with
    // strict checking and no question asked.
    QProcess ssh;
    ssh.setProcessChannelMode(QProcess::MergedChannels);
    ssh.start(u"/usr/bin/ssh"_s,
              {u"-F"_s, u"/dev/null"_s, u"-o"_s, u"BatchMode=yes"_s, u"-o"_s, u"StrictHostKeyChecking=yes"_s,
               u"-o"_s, u"UserKnownHostsFile="_s + HostKeyStore::knownHostsPath(), u"-o"_s,
               u"GlobalKnownHostsFile=/dev/null"_s, u"-o"_s, u"IdentitiesOnly=yes"_s, u"-i"_s, sshd->clientKey,
               u"-p"_s, QString::number(sshd->port), u"--"_s, sshd->user + u"@127.0.0.1"_s, u"true"_s});
    QVERIFY(ssh.waitForFinished(30000));
    QVERIFY2(ssh.exitCode() == 0, ssh.readAll().constData());
}

void HostKeyPeerTests::changedAfterTheServerIsRekeyed()
{
    TestSupport::OwnSshd own;
    QM_REQUIRE_PEER(own.start(), "cannot start a private sshd");
    const ServerProfile profile = profileFor(own.info());

    const HostKeyCheckResult first = checkNow(profile);
    const auto *unknown = std::get_if<HostKeyCheckResult::Unknown>(&first.value);
    QVERIFY(unknown);
    QVERIFY(HostKeyStore::trust(unknown->record));

    QVERIFY(own.rekey());
    const HostKeyCheckResult second = checkNow(profile);
    const auto *changed = std::get_if<HostKeyCheckResult::Changed>(&second.value);
    QVERIFY2(changed, "a new host key must be reported as changed");
    QCOMPARE(changed->previous, unknown->record);
    QCOMPARE(changed->current.publicKey, keyField(own.info().hostKeyPublic));
    QVERIFY(changed->current.fingerprint != changed->previous.fingerprint);

    QVERIFY(HostKeyStore::trust(changed->current));
    QCOMPARE(checkNow(profile), HostKeyCheckResult{HostKeyCheckResult::Trusted{}});
}

void HostKeyPeerTests::closedPortFails()
{
    TestSupport::OwnSshd own;
    QM_REQUIRE_PEER(own.start(), "cannot start a private sshd");
    const ServerProfile profile = profileFor(own.info());
    QVERIFY(own.stopKeepingPortClosed());
    const HostKeyCheckResult result = checkNow(profile);
    const auto *failed = std::get_if<HostKeyCheckResult::Failed>(&result.value);
    QVERIFY(failed);
    QCOMPARE(failed->message, description(HostKeyError::scanFailed));
}

QTEST_MAIN(HostKeyPeerTests)
#include "HostKeyPeerTests.moc"
