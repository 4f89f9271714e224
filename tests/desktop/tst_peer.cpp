// The runtime with the real helper against the shadow server on loopback:
// the certificate is asked, accepted and pinned, the session connects and
// frames arrive; a second connection is approved by the pin alone.

#include "RDPDesktopRuntime.h"
#include "RemoteDesktopMakers.h"
#include "TerminalSession.h"
#include "TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {
// Upper bound in milliseconds for each wait by itself. A wait ends as soon as its condition holds,
// so the full time is spent only when a step fails.
constexpr int waitMs = 30000;
}

class PeerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectsAndStreams()
    {
        const std::optional<TestSupport::RdpServer> server = TestSupport::sharedRdp();
        QM_REQUIRE_PEER(server, "no RDP shadow server (QM_RDP_DIR)");
        QTemporaryDir dir;
        // An empty pin file, so the first connection has nothing to compare with and must ask.
        // Declared after the folder, it is destroyed before the folder is removed.
        QSettings pins(dir.path() + u"/pins.ini"_s, QSettings::IniFormat);
        ServerProfile profile;
        profile.connectionProtocol = ConnectionProtocol::rdp;
        profile.host = u"127.0.0.1"_s;
        profile.port = server->port;
        profile.username = server->user;
        TerminalSession session(profile, server->password, std::nullopt, TerminalCommandMaker{},
                                RemoteDesktopMakers::install(SessionRuntimeMakers::standard(),
                                                             TestSupport::binaryDir() + u"/bin/QuellmarkRDP"_s, &pins));

        session.connect();
        auto *runtime = qobject_cast<RDPDesktopRuntime *>(session.rdpRuntime());
        QVERIFY(runtime);
        // The wait also ends when the session stops connecting, so an early failure shows at once.
        // The state check after it then proves that a certificate is there to be dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT(runtime->certificate().has_value() || !session.state().isConnecting(), waitMs);
        QCOMPARE(session.state(), ConnectionState::connecting());
        QCOMPARE(runtime->certificate()->size(), 95);
        QVERIFY(!runtime->certificateChanged());
        const QString fingerprint = *runtime->certificate();
        runtime->answerCertificate(true);
        QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime->image().isNull(), waitMs);
        QCOMPARE(runtime->image().format(), QImage::Format_RGB32);
        QVERIFY(runtime->image().width() >= 640 && runtime->image().height() >= 480);
        QCOMPARE(pins.value(runtime->pinKey()).toString(), fingerprint);

        // Connected again, the pin answers without a prompt.
        session.connect();
        // Asked for again instead of keeping the old pointer, so that the checks look at the
        // runtime of the second connection.
        runtime = qobject_cast<RDPDesktopRuntime *>(session.rdpRuntime());
        QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), waitMs);
        // An empty certificate after connecting shows that no question was raised: the pin stored
        // by the first connection was enough.
        QVERIFY(!runtime->certificate());
        QTRY_VERIFY_WITH_TIMEOUT(!runtime->image().isNull(), waitMs);
        session.disconnect();
        QCOMPARE(session.state(), ConnectionState::disconnected());
    }
};

int main(int argc, char **argv)
{
    // With the signal ignored, a write to a pipe or socket whose other end has closed fails with
    // EPIPE instead of ending the test program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    PeerTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_peer.moc"
