// The connection flow against the real loopback sshd, from a fresh data
// folder: the first-seen key is asked about, trusting it writes
// "host-keys.json" and "known_hosts" and the new tab logs in; after the
// server's host key changes, the changed-key sheet asks instead.

#include "ContentView.h"
#include "DialogPresenter.h"
#include "FixtureHostKey.h"
#include "HostKeyStore.h"
#include "HostKeyVerificationView.h"
#include "QuellmarkApp.h"
#include "ServerStore.h"
#include "SessionTerminalRuntime.h"
#include "TerminalSession.h"
#include "TestSupport.h"
#include "WindowDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString fingerprintOf(const QString &publicKeyLine)
{
    const QStringList parts = publicKeyLine.split(u' ', Qt::SkipEmptyParts);
    return parts.size() < 2 ? QString() : HostKeyStore::fingerprint(QByteArray::fromBase64(parts[1].toLatin1()));
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/TovikSSH"_s;
}

ServerProfile loopbackProfile(const TestSupport::Sshd &sshd, const QString &name)
{
    ServerProfile p = TestSupport::profileFor(sshd, true);
    p.name = name;
    p.autoReconnect = false;
    return p;
}

HostKeyVerificationView *waitForSheet(ContentView *window)
{
    return TestSupport::waitForDialogOf<HostKeyVerificationView>(window, u"hostKey"_s);
}

} // namespace

class PeerFlowTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstSeenKeyIsTrustedAndTheTabLogsIn();
    void changedKeyShowsTheWarning();
};

void PeerFlowTests::firstSeenKeyIsTrustedAndTheTabLogsIn()
{
    const std::optional<TestSupport::Sshd> sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "the loopback sshd is not running (scripts/test starts it)");
    QVERIFY(!QFile::exists(dataFolder() + u"/host-keys.json"_s));

    QuellmarkApp app;
    app.show();
    const ServerProfile profile = loopbackProfile(*sshd, u"loopback"_s);
    QVERIFY(app.store()->save(profile));
    app.window()->flow()->connectServer(profile, false);
    QVERIFY(app.window()->checkingConnection());

    HostKeyVerificationView *sheet = waitForSheet(app.window());
    QVERIFY2(sheet, qPrintable(app.store()->lastError().value_or(u"no sheet"_s)));
    QCOMPARE(sheet->findChild<QLabel *>(u"title"_s)->text(), u"首次连接确认"_s);
    QCOMPARE(sheet->findChild<QLabel *>(u"address"_s)->text(), u"127.0.0.1:"_s + QString::number(sshd->port));
    QCOMPARE(sheet->findChild<QLabel *>(u"currentFingerprintText"_s)->text(), fingerprintOf(sshd->hostKeyPublic));
    QVERIFY(app.store()->sessions().isEmpty());

    QTest::mouseClick(sheet->findChild<QPushButton *>(u"trust"_s), Qt::LeftButton);
    QVERIFY(QFile::exists(dataFolder() + u"/host-keys.json"_s));
    QVERIFY(QFile::exists(dataFolder() + u"/known_hosts"_s));
    QVERIFY(HostKeyStore::hasTrustedKey(profile));
    QCOMPARE(app.store()->sessions().size(), 1);
    auto *session = qobject_cast<TerminalSession *>(app.store()->sessions().first());
    QVERIFY(session);
    QTest::qWaitFor([&] { return !session->state().isConnecting(); }, 20000);
    const auto *runtime = qobject_cast<SessionTerminalRuntime *>(session->terminalRuntime());
    QVERIFY2(session->state().isConnected(),
             qPrintable(debugText(session->state()) + u" / "_s + (runtime ? runtime->tail() : QString())));

    // Connected now: "连接" selects the tab without any check.
    app.window()->flow()->connectServer(profile, false);
    QVERIFY(!app.window()->checkingConnection());
    QCOMPARE(app.store()->sessions().size(), 1);

    app.disconnectAll();
    QVERIFY(session->state().isDisconnected());
}

void PeerFlowTests::changedKeyShowsTheWarning()
{
    QM_REQUIRE_PEER(TestSupport::sharedSshd().has_value(), "the loopback fixtures are not running");
    TestSupport::OwnSshd own;
    QVERIFY(own.start());
    const TestSupport::Sshd before = own.info();

    QuellmarkApp app;
    app.show();
    const ServerProfile profile = loopbackProfile(before, u"rekeyed"_s);
    QVERIFY(app.store()->save(profile));
    // Trust the first key through the flow, then stop there.
    app.window()->flow()->verifyHost(profile, [] {});
    HostKeyVerificationView *first = waitForSheet(app.window());
    QVERIFY(first);
    QTest::mouseClick(first->findChild<QPushButton *>(u"trust"_s), Qt::LeftButton);
    QVERIFY(HostKeyStore::hasTrustedKey(profile));

    QVERIFY(own.rekey());
    const TestSupport::Sshd after = own.info();
    QVERIFY(after.hostKeyPublic != before.hostKeyPublic);
    app.window()->flow()->connectServer(profile, false);
    HostKeyVerificationView *changed = waitForSheet(app.window());
    QVERIFY2(changed, qPrintable(app.store()->lastError().value_or(u"no sheet"_s)));
    QCOMPARE(changed->findChild<QLabel *>(u"title"_s)->text(), u"服务器指纹已变化"_s);
    QCOMPARE(changed->findChild<QLabel *>(u"previousFingerprintText"_s)->text(), fingerprintOf(before.hostKeyPublic));
    QCOMPARE(changed->findChild<QLabel *>(u"currentFingerprintText"_s)->text(), fingerprintOf(after.hostKeyPublic));
    QCOMPARE(changed->findChild<QPushButton *>(u"trust"_s)->text(), u"已核对，更新并连接"_s);

    // Refusing leaves the old key trusted and opens nothing.
    QTest::mouseClick(changed->findChild<QPushButton *>(u"cancel"_s), Qt::LeftButton);
    QVERIFY(!app.window()->flow()->hostKeyPrompt());
    QVERIFY(app.store()->sessions().isEmpty());
}

QTEST_MAIN(PeerFlowTests)
#include "PeerFlowTests.moc"
