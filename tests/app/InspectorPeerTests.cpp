// The inspector against the real loopback sshd: a connected tab's server
// shows its figures within a few seconds, and closing the tab ends the
// monitor's ssh.

#include "ChildProcesses.h"
#include "ContentView.h"
#include "ElidingLabel.h"
#include "FixtureHostKey.h"
#include "MonitoringPane.h"
#include "QuellmarkApp.h"
#include "ServerInspector.h"
#include "ServerMonitor.h"
#include "ServerStore.h"
#include "TerminalSession.h"
#include "TestSupport.h"

#include <QtTest>
#include <unistd.h>

using namespace Qt::StringLiterals;

class InspectorPeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectedTabShowsFiguresAndClosingStopsTheMonitor();
};

void InspectorPeerTests::connectedTabShowsFiguresAndClosingStopsTheMonitor()
{
    TestSupport::Sshd sshd;
    QM_REQUIRE_TRUSTED_SSHD(sshd);
    QuellmarkApp app;
    app.show();
    ServerProfile profile = TestSupport::profileFor(sshd, true);
    profile.autoReconnect = false;
    QVERIFY(app.store()->save(profile));
    app.window()->flow()->connectServer(profile, false);
    QTRY_COMPARE_WITH_TIMEOUT(app.store()->sessions().size(), 1, 20000);
    auto *session = qobject_cast<TerminalSession *>(app.store()->sessions().first());
    QVERIFY(session);
    QTRY_VERIFY_WITH_TIMEOUT(!session->state().isConnecting(), 20000);
    QVERIFY(session->state().isConnected());

    auto *inspector = app.window()->findChild<ServerInspector *>(u"inspector"_s);
    QVERIFY(inspector);
    QVERIFY(inspector->isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(inspector->monitor()->lastUpdated().has_value(), 20000);
    QCOMPARE(ChildProcesses::countContaining(u"__TOVIK_META__"_s), 1);
    const QString cores = QString::number(::sysconf(_SC_NPROCESSORS_ONLN)) + u" 核"_s;
    // The pane takes the sample in at the event loop's next turn.
    QTRY_COMPARE(inspector->monitoringPane()->findChild<ElidingLabel *>(u"hardwareCores"_s)->fullText(), cores);
    QVERIFY(!inspector->monitoringPane()->findChild<ElidingLabel *>(u"hardwareModel"_s)->fullText().isEmpty());
    QVERIFY(!inspector->monitor()->errorMessage());

    app.store()->close(session);
    QTRY_COMPARE_WITH_TIMEOUT(ChildProcesses::countContaining(u"__TOVIK_META__"_s), 0, 10000);
    QVERIFY(!inspector->monitor()->isRunning());
    app.disconnectAll();
}

QTEST_MAIN(InspectorPeerTests)
#include "InspectorPeerTests.moc"
