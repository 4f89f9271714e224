// The store counts a keyring lookup only when the keyring answered, and
// keeps the deletions it could not carry out until the keyring answers or
// the next start (over a fake keyring; the real one is in KeyringStallTests).

#include "FakeKeychain.h"
#include "Files.h"
#include "KeyringDeletions.h"
#include "Profiles.h"
#include "ServerStore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::readFile;
using TestSupport::writeFile;

ServerProfile remembered() { return TestSupport::rememberingProfile(u"web"_s); }

struct Fixture {
    QTemporaryDir dir;
    FakeKeychain keychain;
    QString deletionsPath() const { return dir.filePath(u"TovikSSH/keyring-deletions.json"_s); }
    std::unique_ptr<ServerStore> open()
    {
        return std::make_unique<ServerStore>(dir.filePath(u"TovikSSH/servers.json"_s), &keychain);
    }
    QList<KeychainItem> listed() const { return KeyringDeletions(deletionsPath()).items(); }
    void hold(const ServerProfile &p)
    {
        keychain.items.insert({FakeKeychain::current(), uuidText(p.id)}, "current");
        keychain.items.insert({FakeKeychain::legacy(), uuidText(p.id)}, "legacy");
    }
    bool holdsAny(const ServerProfile &p) const
    {
        return keychain.items.contains({FakeKeychain::current(), uuidText(p.id)})
            || keychain.items.contains({FakeKeychain::legacy(), uuidText(p.id)});
    }
};

} // namespace

class KeyringAnswerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookupCountsOnlyAnAnswer_data();
    void lookupCountsOnlyAnAnswer();
    void heldUpKeyringIsAskedAgainWhenItAnswers();
    void failedCurrentReadNeverFallsBackToTheOlderService();
    void unansweredDeletionsAreKept_data();
    void unansweredDeletionsAreKept();
    void forgottenPasswordIsNotReadWhileItsDeletionWaits();
    void newPasswordSurvivesAnOlderDeletion();
    void deletionsFile_data();
    void deletionsFile();
};

// A read that got no answer (no keyring, the user stopped waiting) gives no
// password and is not counted: once the keyring answers, the saved
// password comes after all.
void KeyringAnswerTests::lookupCountsOnlyAnAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("no keyring") << 7;
    QTest::newRow("locked, refused") << 4;
}

void KeyringAnswerTests::lookupCountsOnlyAnAnswer()
{
    QFETCH(int, status);
    Fixture f;
    const ServerProfile p = remembered();
    f.keychain.items.insert({FakeKeychain::current(), uuidText(p.id)}, "s3cret");
    auto store = f.open();
    QSignalSpy passwords(store.get(), &ServerStore::passwordsChanged);
    f.keychain.failAllWith = status;
    QCOMPARE(store->password(p), std::nullopt);
    QCOMPARE(store->password(p), std::nullopt);
    QCOMPARE(f.keychain.reads.value(FakeKeychain::current()), 2); // asked again each time
    QCOMPARE(passwords.size(), 0);
    f.keychain.failAllWith = 0;
    QCOMPARE(store->password(p), u"s3cret"_s);
    QCOMPARE(store->password(p), u"s3cret"_s);
    QCOMPARE(f.keychain.reads.value(FakeKeychain::current()), 3); // now counted
    QCOMPARE(passwords.size(), 1);
}

// After "停止等待" the stopped call still holds the keyring: nothing else
// is asked (the user would have to stop again), and when the call ends with
// an answer the views are told and the password is read.
void KeyringAnswerTests::heldUpKeyringIsAskedAgainWhenItAnswers()
{
    Fixture f;
    const ServerProfile p = remembered();
    f.keychain.items.insert({FakeKeychain::legacy(), uuidText(p.id)}, "old");
    auto store = f.open();
    QSignalSpy passwords(store.get(), &ServerStore::passwordsChanged);
    f.keychain.failAllWith = KeychainError::stoppedWaiting;
    QCOMPARE(store->password(p), std::nullopt);
    QCOMPARE(f.keychain.reads.value(FakeKeychain::legacy()), 0); // no second wait
    QCOMPARE(store->password(p), std::nullopt);
    QCOMPARE(f.keychain.totalReads(), 1);

    f.keychain.answerAfterStop();
    QTRY_COMPARE(passwords.size(), 1);
    QCOMPARE(store->password(p), u"old"_s);
    QCOMPARE(f.keychain.items.value({FakeKeychain::current(), uuidText(p.id)}), QByteArray("old"));
}

// The current item could not be read: the older one may hold an outdated
// password, and copying it would overwrite the current one.
void KeyringAnswerTests::failedCurrentReadNeverFallsBackToTheOlderService()
{
    Fixture f;
    const ServerProfile p = remembered();
    f.hold(p);
    auto store = f.open();
    f.keychain.failReadsWith.insert(FakeKeychain::current(), 4);
    QCOMPARE(store->password(p), std::nullopt);
    QCOMPARE(f.keychain.reads.value(FakeKeychain::legacy()), 0);
    QCOMPARE(f.keychain.writes.value(FakeKeychain::current()), 0);

    // Missing for sure under the current service, no answer under the older.
    f.keychain.failReadsWith.clear();
    f.keychain.items.remove({FakeKeychain::current(), uuidText(p.id)});
    f.keychain.failReadsWith.insert(FakeKeychain::legacy(), 7);
    QCOMPARE(store->password(p), std::nullopt);
    f.keychain.failReadsWith.clear();
    QCOMPARE(store->password(p), u"legacy"_s); // not counted before: read now
}

// Removing a profile, or saving it with "记住密码" off, while the keyring
// does not answer: the items stay listed until it does (held up: its late
// answer; no keyring: the next start).
void KeyringAnswerTests::unansweredDeletionsAreKept_data()
{
    QTest::addColumn<bool>("byRemoving");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("tried"); // removes started
    QTest::newRow("remove, stopped") << true << int(KeychainError::stoppedWaiting) << 1;
    QTest::newRow("remove, no keyring") << true << 7 << 2;
    QTest::newRow("save off, stopped") << false << int(KeychainError::stoppedWaiting) << 1;
    QTest::newRow("save off, no keyring") << false << 7 << 2;
}

void KeyringAnswerTests::unansweredDeletionsAreKept()
{
    QFETCH(bool, byRemoving);
    QFETCH(int, status);
    QFETCH(int, tried);
    Fixture f;
    ServerProfile p = remembered();
    ServerProfile other = remembered();
    f.hold(p);
    f.hold(other);
    auto store = f.open();
    QVERIFY(store->save(p));
    QVERIFY(store->save(other));
    f.keychain.failAllWith = status;
    if (byRemoving) {
        store->remove(p);
    } else {
        p.rememberPassword = false;
        QVERIFY(store->save(p));
    }
    QCOMPARE(f.keychain.totalRemoves(), tried);
    QVERIFY(f.holdsAny(p));
    QCOMPARE(f.listed(), KeychainStore::itemsOf(p));
    QVERIFY(!store->lastError());

    if (status == KeychainError::stoppedWaiting) {
        f.keychain.answerAfterStop();
    } else {
        f.keychain.failAllWith = 0;
        store = f.open(); // the next start
    }
    QTRY_VERIFY(!f.holdsAny(p));
    QCOMPARE(f.listed(), QList<KeychainItem>());
    QCOMPARE(f.keychain.items.value({FakeKeychain::current(), uuidText(other.id)}), QByteArray("current"));
}

// A password the user chose to forget is never handed out again, even
// while its deletion still waits for the keyring.
void KeyringAnswerTests::forgottenPasswordIsNotReadWhileItsDeletionWaits()
{
    Fixture f;
    ServerProfile p = remembered();
    f.hold(p);
    {
        auto store = f.open();
        QVERIFY(store->save(p));
        f.keychain.failAllWith = 7;
        p.rememberPassword = false;
        QVERIFY(store->save(p));
    }
    f.keychain.failAllWith = 0;
    p.rememberPassword = true; // on again, with no new password
    auto store = f.open();
    QCOMPARE(store->password(p), std::nullopt); // asked before the deletions ran
    QCOMPARE(f.keychain.totalReads(), 0);
    QTRY_VERIFY(!f.holdsAny(p));
}

// "记住密码" off while the keyring was held up, then on again with a new
// password once it answers: the older deletion must not remove the new one.
void KeyringAnswerTests::newPasswordSurvivesAnOlderDeletion()
{
    Fixture f;
    ServerProfile p = remembered();
    f.hold(p);
    auto store = f.open();
    QVERIFY(store->save(p));
    f.keychain.failAllWith = KeychainError::stoppedWaiting;
    p.rememberPassword = false;
    QVERIFY(store->save(p));
    QCOMPARE(f.listed().size(), 2);

    // The new password is written once the held-up call is over, before
    // the store hears of its answer.
    f.keychain.failAllWith = 0;
    f.keychain.heldUp = false;
    p.rememberPassword = true;
    QVERIFY(store->save(p, u"new"_s));
    f.keychain.answerAfterStop();
    QTRY_COMPARE(f.listed(), QList<KeychainItem>());
    QCOMPARE(f.keychain.items.value({FakeKeychain::current(), uuidText(p.id)}), QByteArray("new"));
    QVERIFY(!f.keychain.items.contains({FakeKeychain::legacy(), uuidText(p.id)}));
    QCOMPARE(store->password(p), u"new"_s);
}

// The file as written, and files that cannot be taken as a list: those
// are reported and set aside before the next write, never overwritten.
void KeyringAnswerTests::deletionsFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("count");
    QTest::newRow("empty list") << QByteArray("[]") << true << 0;
    QTest::newRow("two items, one twice")
        << QByteArray(R"([{"service":"a","account":"X"},{"service":"b","account":"X"},)"
                      R"({"service":"a","account":"X"}])")
        << true << 2;
    QTest::newRow("not a list") << QByteArray(R"({"service":"a","account":"X"})") << false << 0;
    QTest::newRow("a number for a name") << QByteArray(R"([{"service":1,"account":"X"}])") << false << 0;
    QTest::newRow("a field too many") << QByteArray(R"([{"service":"a","account":"X","password":"p"}])") << false
                                      << 0;
    QTest::newRow("not JSON") << QByteArray("[{") << false << 0;
}

void KeyringAnswerTests::deletionsFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(int, count);
    Fixture f;
    QVERIFY(writeFile(f.deletionsPath(), bytes));
    auto store = f.open();
    QCOMPARE(store->lastError().has_value(), !readable);
    if (!readable)
        QVERIFY2(store->lastError()->contains(u"keyring-deletions.json"_s), qPrintable(*store->lastError()));
    KeyringDeletions deletions(f.deletionsPath());
    QCOMPARE(deletions.items().size(), count);

    // A deletion that waits writes the file; an unreadable one goes aside.
    const ServerProfile p = remembered();
    f.keychain.failAllWith = 7;
    QCOMPARE(deletions.add(KeychainStore::itemsOf(p)), std::nullopt);
    QCOMPARE(KeyringDeletions(f.deletionsPath()).items().size(), count + 2);
    const QStringList aside =
        QDir(f.dir.filePath(u"TovikSSH"_s)).entryList({u"keyring-deletions.json.unreadable-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), readable ? 0 : 1);
    if (!readable)
        QCOMPARE(readFile(f.dir.filePath(u"TovikSSH/"_s + aside.first())), bytes);
}

QTEST_MAIN(KeyringAnswerTests)
#include "KeyringAnswerTests.moc"
