// The runtime with the real helper against the shadow server on loopback:
// the certificate is asked, accepted and pinned, the session connects and
// frames arrive; a second connection is approved by the pin alone. A wrong
// password and a server that never answers end in sentences of their own.

#include "RDPDesktopRuntime.h"
#include "RemoteDesktopMakers.h"
#include "TerminalSession.h"
#include "TestSupport.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

constexpr int waitMs = 30000;

QString helper() { return TestSupport::binaryDir() + u"/bin/QuellmarkRDP"_s; }

ServerProfile rdpProfile(std::int64_t port, const QString &user)
{
    ServerProfile profile;
    profile.connectionProtocol = ConnectionProtocol::rdp;
    profile.host = u"127.0.0.1"_s;
    profile.port = port;
    profile.username = user;
    return profile;
}

} // namespace

class PeerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectsAndStreams()
    {
        const std::optional<TestSupport::RdpServer> server = TestSupport::sharedRdp();
        QM_REQUIRE_PEER(server, "no RDP shadow server (QM_RDP_DIR)");
        QTemporaryDir dir;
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
        runtime = qobject_cast<RDPDesktopRuntime *>(session.rdpRuntime());
        QTRY_COMPARE_WITH_TIMEOUT(session.state(), ConnectionState::connected(), waitMs);
        QVERIFY(!runtime->certificate());
        QTRY_VERIFY_WITH_TIMEOUT(!runtime->image().isNull(), waitMs);
        session.disconnect();
        QCOMPARE(session.state(), ConnectionState::disconnected());
    }

    // The helper names FreeRDP's error; the application says what it means.
    void wrongPasswordSaysSo()
    {
        const std::optional<TestSupport::RdpServer> server = TestSupport::sharedRdp();
        QM_REQUIRE_PEER(server, "no RDP shadow server (QM_RDP_DIR)");
        QTemporaryDir dir;
        QSettings pins(dir.path() + u"/pins.ini"_s, QSettings::IniFormat);
        TerminalSession session(rdpProfile(server->port, server->user), u"not-the-password"_s, std::nullopt,
                                TerminalCommandMaker{},
                                RemoteDesktopMakers::install(SessionRuntimeMakers::standard(), helper(), &pins));
        session.connect();
        auto *runtime = qobject_cast<RDPDesktopRuntime *>(session.rdpRuntime());
        QTRY_VERIFY_WITH_TIMEOUT(runtime->certificate().has_value() || !session.state().isConnecting(), waitMs);
        runtime->answerCertificate(true);
        QTRY_VERIFY_WITH_TIMEOUT(session.state().isFailed(), waitMs);
        const QString message = session.state().message;
        QVERIFY2(message.startsWith(u"Windows 拒绝了登录：用户名或密码错误（ERRCONNECT_"_s)
                     && message.endsWith(u"）。请核对账号和密码后重连。"_s),
                 qPrintable(message));
    }

    // A server that takes the connection and never says a word.
    void silentServerEndsAsUnreachable()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection())
                held.append(socket);
        });
        QTemporaryDir dir;
        QSettings pins(dir.path() + u"/pins.ini"_s, QSettings::IniFormat);
        TerminalSession session(rdpProfile(silent.serverPort(), u"qmtest"_s), u"secret"_s, std::nullopt,
                                TerminalCommandMaker{},
                                RemoteDesktopMakers::install(SessionRuntimeMakers::standard(), helper(), &pins));
        session.connect();
        auto *runtime = qobject_cast<RDPDesktopRuntime *>(session.rdpRuntime());
        QVERIFY(runtime);
        QTRY_VERIFY2_WITH_TIMEOUT(!held.isEmpty(), qPrintable(session.state().message), waitMs);
        // Connected: the deadline starts over with a short limit.
        const std::chrono::milliseconds limit(1500);
        runtime->setHandshakeLimit(limit);
        QTest::qWait(int(limit.count() / 3));
        QVERIFY(session.state().isConnecting());
        QTRY_VERIFY_WITH_TIMEOUT(session.state().isFailed(), waitMs);
        QCOMPARE(session.state().message, u"无法连接 127.0.0.1:"_s + QString::number(silent.serverPort())
                                              + u"（握手超时）。请检查地址、网络及 RDP 服务端口。"_s);
        QVERIFY(runtime->isStopped());
        // The helper is gone: the server sees its end of the connection.
        QTRY_COMPARE_WITH_TIMEOUT(held.first()->state(), QAbstractSocket::UnconnectedState, waitMs);
    }
};

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    PeerTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "PeerTests.moc"
