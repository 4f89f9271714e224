// Remembered passwords against the real Secret Service (gnome-keyring in
// the test command's session bus).

#include "KeychainStore.h"
#include "Profiles.h"
#include "ServerStore.h"
#include "TestSupport.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QtTest>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

const QString current = QString::fromLatin1(KeychainStore::service);
const QString legacy = QString::fromLatin1(KeychainStore::legacyService);

ServerProfile freshProfile() { return TestSupport::rememberingProfile(u"keyring"_s, u"127.0.0.1"_s, u"qmtest"_s); }

// Stores raw bytes the way another program could, bypassing KeychainStore.
int writeBinary(const QString &service, const QString &account, const QByteArray &data)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(account);
    job.setBinaryData(data);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return int(job.error());
}

} // namespace

class KeychainPeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QM_REQUIRE_PEER(TestSupport::keyringAvailable(), "no Secret Service (use scripts/test)"); }
    void writeOverwriteReadDelete();
    void profilesHaveSeparateItems();
    void legacyItemIsReadAndCopied();
    void dataThatIsNotTextReadsAsNothing();
};

void KeychainPeerTests::writeOverwriteReadDelete()
{
    auto &keyring = KeychainStore::systemBackend();
    const ServerProfile p = freshProfile();
    QCOMPARE(KeychainStore::readPassword(keyring, p, current), std::nullopt);
    KeychainStore::deletePassword(keyring, p); // nothing there: no message, no failure

    const auto first = KeychainStore::setPassword(keyring, u"первый 密码 1"_s, p);
    QVERIFY2(first, qPrintable(first ? QString() : first.error().description()));
    QCOMPARE(KeychainStore::readPassword(keyring, p, current), u"первый 密码 1"_s);
    QVERIFY(KeychainStore::setPassword(keyring, u"second"_s, p));
    QCOMPARE(KeychainStore::readPassword(keyring, p, current), u"second"_s);
    QCOMPARE(KeychainStore::readPassword(keyring, p, legacy), std::nullopt); // nothing is written there

    KeychainStore::deletePassword(keyring, p);
    QCOMPARE(KeychainStore::readPassword(keyring, p, current), std::nullopt);
}

void KeychainPeerTests::profilesHaveSeparateItems()
{
    auto &keyring = KeychainStore::systemBackend();
    const ServerProfile a = freshProfile(), b = freshProfile(); // same host and user, other ids
    QVERIFY(KeychainStore::setPassword(keyring, u"a"_s, a));
    QVERIFY(KeychainStore::setPassword(keyring, u"b"_s, b));
    QCOMPARE(KeychainStore::readPassword(keyring, a, current), u"a"_s);
    KeychainStore::deletePassword(keyring, a);
    QCOMPARE(KeychainStore::readPassword(keyring, b, current), u"b"_s);
    KeychainStore::deletePassword(keyring, b);
}

void KeychainPeerTests::legacyItemIsReadAndCopied()
{
    auto &keyring = KeychainStore::systemBackend();
    const ServerProfile p = freshProfile();
    QCOMPARE(keyring.write(legacy, uuidText(p.id), u"old-secret"_s), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"servers.json"_s);
    {
        ServerStore store(path);
        QCOMPARE(store.password(p), u"old-secret"_s);
    }
    QCOMPARE(KeychainStore::readPassword(keyring, p, current), u"old-secret"_s);
    QCOMPARE(KeychainStore::readPassword(keyring, p, legacy), u"old-secret"_s); // both until deleted
    {
        ServerStore nextRun(path);
        QCOMPARE(nextRun.password(p), u"old-secret"_s);
        nextRun.save(p);
        nextRun.remove(p);
    }
    QCOMPARE(KeychainStore::readPassword(keyring, p, current), std::nullopt);
    QCOMPARE(KeychainStore::readPassword(keyring, p, legacy), std::nullopt);
}

void KeychainPeerTests::dataThatIsNotTextReadsAsNothing()
{
    auto &keyring = KeychainStore::systemBackend();
    const ServerProfile p = freshProfile();
    QCOMPARE(writeBinary(current, uuidText(p.id), QByteArray("\xff\xfe\x00", 3)), 0);
    QCOMPARE(KeychainStore::readPassword(keyring, p, current), std::nullopt);
    KeychainStore::deletePassword(keyring, p);
}

QTEST_MAIN(KeychainPeerTests)
#include "KeychainPeerTests.moc"
