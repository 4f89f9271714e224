// Waiting for the keyring: a quick call says nothing, a call that keeps
// waiting shows the notice, and stopping counts as the call's failure
// while the store still saves the profile.

#include "FakeKeychain.h"
#include "KeyringNotice.h"
#include "KeyringWait.h"
#include "ServerStore.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

using TestSupport::keyringNotice;
using TestSupport::whenKeyringNoticeShows;

class KeyringWaitTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quickCallSaysNothing();
    void stoppingCountsAsFailure();
    void callEndingWhileTheNoticeShows();
    void storeSavesTheProfileWhenStopped();
};

void KeyringWaitTests::quickCallSaysNothing()
{
    int seen = 0;
    const auto poll = whenKeyringNoticeShows([](QDialog *d) { d->reject(); }, &seen);
    QVERIFY(KeyringWait::run([](std::function<void()> done) { done(); }));
    QVERIFY(KeyringWait::run([](std::function<void()> done) { QTimer::singleShot(100, done); }));
    QCOMPARE(seen, 0);
    QTest::qWait(KeyringWait::noticeDelayMilliseconds + 100);
    QCOMPARE(seen, 0);
}

// A keyring that never answers (a locked one whose prompt nobody answers):
// the notice says why the window waits; its button ends the wait as a
// failure, and a late answer changes nothing.
void KeyringWaitTests::stoppingCountsAsFailure()
{
    int seen = 0;
    QStringList texts;
    const auto poll = whenKeyringNoticeShows(
        [&texts](QDialog *d) {
            for (const QLabel *label : d->findChildren<QLabel *>())
                texts << label->text();
            QVERIFY(d->isModal());
            TestSupport::stopWaiting(d);
        },
        &seen);
    std::function<void()> late;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!KeyringWait::run([&late](std::function<void()> done) { late = done; }));
    QVERIFY(clock.elapsed() >= KeyringWait::noticeDelayMilliseconds * 9 / 10);
    QCOMPARE(seen, 1);
    QVERIFY(texts.contains(u"正在等待系统密钥环……"_s));
    QVERIFY(!keyringNotice());
    late(); // the call ends after all: ignored
    QVERIFY(!keyringNotice());
}

void KeyringWaitTests::callEndingWhileTheNoticeShows()
{
    int seen = 0;
    std::function<void()> finish;
    const auto poll = whenKeyringNoticeShows([&finish](QDialog *) { QTimer::singleShot(50, finish); }, &seen);
    QVERIFY(KeyringWait::run([&finish](std::function<void()> done) { finish = done; }));
    QCOMPARE(seen, 1);
    QVERIFY(!keyringNotice());
}

// The store with a keyring the user stopped waiting for: the profile is
// saved as always, the sentence says the password was not.
void KeyringWaitTests::storeSavesTheProfileWhenStopped()
{
    QTemporaryDir dir;
    FakeKeychain keychain;
    keychain.failWritesWith = KeychainError::stoppedWaiting;
    ServerStore store(dir.filePath(u"TovikSSH/servers.json"_s), &keychain);
    ServerProfile p;
    p.name = u"web"_s;
    p.host = u"10.0.0.5"_s;
    p.rememberPassword = true;
    QVERIFY(store.save(p, u"pw"_s));
    QCOMPARE(store.servers().size(), 1);
    QCOMPARE(store.lastError(), u"已停止等待系统密钥环。密码没有保存；连接时 ssh 会在终端里询问密码。"_s);
    QVERIFY(QFile::exists(dir.filePath(u"TovikSSH/servers.json"_s)));
}

QTEST_MAIN(KeyringWaitTests)
#include "KeyringWaitTests.moc"
