// The runtime with the real helper against the shadow server on loopback:
// the certificate is asked, accepted and pinned, the session connects and
// frames arrive; a second connection is approved by the pin alone. A wrong
// password and a server that never answers end in sentences of their own.
// The wheel, turned and tilted over the tab's input view, reaches an X
// client on the shadowed display as X buttons 4 to 7.

#include "RDPDesktopRuntime.h"
#include "RDPInputView.h"
#include "RemoteDesktopMakers.h"
#include "TerminalSession.h"
#include "TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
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

// Xlib's event tester on the shadowed display, at a place of its own (the
// fixture's xterm is at the top left), noting the buttons it sees.
struct ButtonLog {
    QProcess xev;
    static constexpr QPoint at{600, 400};

    bool start(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        xev.setProcessEnvironment(env);
        xev.start(u"/usr/bin/xev"_s, {u"-geometry"_s, u"300x300+600+400"_s, u"-event"_s, u"structure"_s,
                                       u"-event"_s, u"button"_s});
        return xev.waitForStarted(5000) && QTest::qWaitFor([this] { return seen().contains(u"MapNotify"_s); }, waitMs);
    }
    QString seen()
    {
        m_text += QString::fromLocal8Bit(xev.readAllStandardOutput());
        return m_text;
    }
    // The buttons of the presses seen so far, in order.
    QList<int> presses()
    {
        QList<int> buttons;
        const QStringList events = seen().split(u"\n\n"_s);
        static const QRegularExpression button(u"button (\\d+),"_s);
        for (const QString &event : events) {
            if (!event.startsWith(u"ButtonPress"_s))
                continue;
            if (const QRegularExpressionMatch m = button.match(event); m.hasMatch())
                buttons << m.captured(1).toInt();
        }
        return buttons;
    }
    ~ButtonLog()
    {
        xev.kill();
        xev.waitForFinished(5000);
    }

private:
    QString m_text;
};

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

    // Each notch of the wheel, vertical or horizontal, is one button press
    // of the X client under the pointer.
    void wheelReachesTheServer()
    {
        const std::optional<TestSupport::RdpServer> server = TestSupport::sharedRdp();
        QM_REQUIRE_PEER(server, "no RDP shadow server (QM_RDP_DIR)");
        ButtonLog log;
        QVERIFY2(log.start(server->display), qPrintable(log.xev.errorString()));
        QTemporaryDir dir;
        QSettings pins(dir.path() + u"/pins.ini"_s, QSettings::IniFormat);
        TerminalSession session(rdpProfile(server->port, server->user), server->password, std::nullopt,
                                TerminalCommandMaker{},
                                RemoteDesktopMakers::install(SessionRuntimeMakers::standard(), helper(), &pins));
        session.connect();
        auto *runtime = qobject_cast<RDPDesktopRuntime *>(session.rdpRuntime());
        QVERIFY(runtime);
        QTRY_VERIFY_WITH_TIMEOUT(runtime->certificate().has_value() || !session.state().isConnecting(), waitMs);
        runtime->answerCertificate(true);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime->image().isNull(), waitMs);

        // The view shows the remote screen pixel for pixel.
        QWidget window;
        const QSize remote = runtime->image().size();
        window.resize(remote);
        auto *view = new RDPInputView(&window);
        view->setGeometry(QRect(QPoint(), remote));
        view->setRemotePixelSize(remote);
        view->setRuntime(runtime);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The wheel turns where the pointer is: it moves there first, as a hand would.
        const QPointF over = QPointF(ButtonLog::at) + QPointF(150, 150);
        QMouseEvent move(QEvent::MouseMove, over, view->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        // A left tilt goes out as a negative horizontal turn, as Windows reads
        // it and as xfreerdp3 sends it; the shadow server presses X button 7
        // for it (and 6 for a right tilt), for xfreerdp3's as for ours.
        const QList<std::pair<QPoint, int>> notches{
            {{0, 120}, 4}, {{0, -120}, 5}, {{120, 0}, 7}, {{-120, 0}, 6}};
        QList<int> expected;
        for (const auto &[angle, button] : notches) {
            QWheelEvent wheel(over, view->mapToGlobal(over), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            expected << button;
            QTRY_COMPARE_WITH_TIMEOUT(log.presses(), expected, waitMs);
        }
        session.disconnect();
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
    QApplication app(argc, argv);
    PeerTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "PeerTests.moc"
