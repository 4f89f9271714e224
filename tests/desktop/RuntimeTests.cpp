// The desktop runtime against the scripted stand-in helper: what it starts
// and writes, how it decides the certificate, and how every record, fault
// and end of the stream reaches the session.

#include "ScriptedHelper.h"

#include "RDPCertificatePins.h"

#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace ScriptedHelper;

namespace {

constexpr int waitMs = 10000;
const QByteArray digits = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
const QString shown = u"01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF"_s;
const QByteArray otherDigits = QByteArray(64, 'A');

const QString neverEstablished = u"未能建立远程桌面。请检查 RDP 端口、账号和服务器的远程桌面设置。"_s;
const QString streamBroken = u"内置 RDP 引擎的数据中断，请重连。"_s;
const QString unverifiable = u"无法核实远程证书，已停止连接。"_s;

bool processGone(const QByteArray &pidText)
{
    const QString pid = QString::fromLatin1(pidText.trimmed());
    return !pid.isEmpty() && !QFile::exists(u"/proc/"_s + pid);
}

QByteArray connectLine(const ServerProfile &p, const QByteArray &password)
{
    return "C " + p.host.toUtf8().toBase64() + ' ' + QByteArray::number(p.port) + ' ' + p.username.toUtf8().toBase64()
        + ' ' + password.toBase64();
}

} // namespace

class RuntimeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectLineEnvironmentAndDescriptors_data();
    void connectLineEnvironmentAndDescriptors();
    void invalidLogin_data();
    void invalidLogin();
    void missingHelper_data();
    void missingHelper();
    void passwordAskedFirst();
    void unreachableBeforePassword();
    void recordsHandedOverOneByOne();
    void hiddenFramesWaitUnmade();
    void hiddenWhileConnectingTellsTheHelper();
    void pinnedCertificate_data();
    void pinnedCertificate();
    void acceptingStoresPin();
    void refusingKeepsPin();
    void errorTexts_data();
    void errorTexts();
    void handshakeDeadline();
    void handshakeDeadlineWaitsForTheUser();
    void framesOnlyAfterStart();
    void startBeforeApproval();
    void badCertificates_data();
    void badCertificates();
    void malformedStreams_data();
    void malformedStreams();
    void endWhileConnecting();
    void endWhileConnected();
    void staleGeneration();
    void stoppedRunDoesNothing();
    void inputInOrder();
    void pinKeys_data();
    void pinKeys();
    void pinKeysRoundTrip();
};

void RuntimeTests::connectLineEnvironmentAndDescriptors_data()
{
    QTest::addColumn<bool>("sharing");
    QTest::newRow("plain") << false;
    QTest::newRow("sharing") << true;
}

void RuntimeTests::connectLineEnvironmentAndDescriptors()
{
    QFETCH(bool, sharing);
    script({"read", "hold"});
    Tab tab;
    if (sharing)
        QVERIFY(tab->setRDPFileSharingEnabled(true)); // connects
    else
        tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(input().size(), 1, waitMs);

    QByteArray expected = connectLine(tab->profile(), "Pa55 wörd");
    if (sharing) {
        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                   .canonicalPath()
            + u"/TovikSSH/RDPSharedFolders/"_s + uuidText(tab->profile().id);
        QVERIFY(QFileInfo(folder).isDir());
        expected += ' ' + QFile::encodeName(folder).toBase64();
    }
    QCOMPARE(input().first(), expected);

    const QByteArray env = "PATH=/usr/bin:/bin\nLANG=C\nHOME=" + QFile::encodeName(QDir::homePath())
        + "\nWLOG_LEVEL=OFF\nOPENSSL_MODULES=/usr/lib/x86_64-linux-gnu/ossl-modules\nOPENSSL_CONF=/dev/null\n";
    QCOMPARE(noted(u"env"_s), env);
    QCOMPARE(noted(u"fds"_s), QByteArray("0 pipe\n1 pipe\n2 /dev/null\n"));
    // No signal blocked and no standard one ignored, SIGPIPE included,
    // although the test (as the application) ignores it. (The C library
    // may leave its own real-time ones, 32 and 33, ignored.)
    const QList<QByteArray> signalLines = noted(u"signals"_s).split('\n');
    QCOMPARE(signalLines.at(0), QByteArray("SigBlk:\t0000000000000000"));
    QVERIFY(signalLines.at(1).startsWith("SigIgn:"));
    QCOMPARE(signalLines.at(1).mid(7).trimmed().toULongLong(nullptr, 16) & 0x7FFFFFFFu, 0u); // signals 1 to 31
    QCOMPARE(tab->state(), ConnectionState::connecting());

    tab->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(processGone(noted(u"pid"_s)), waitMs); // terminated and reaped
}

void RuntimeTests::invalidLogin_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QString ok = u"x"_s;
    QTest::newRow("port 0") << ok << qint64(0) << ok << ok;
    QTest::newRow("port 65536") << ok << qint64(65536) << ok << ok;
    QTest::newRow("empty host") << QString() << qint64(3389) << ok << ok;
    QTest::newRow("empty user") << ok << qint64(3389) << QString() << ok;
    QTest::newRow("NUL in host") << u"a\0b"_s << qint64(3389) << ok << ok;
    QTest::newRow("NUL in password") << ok << qint64(3389) << ok << u"p\0w"_s;
    QTest::newRow("user of 2049 bytes") << ok << qint64(3389) << QString(2049, u'u') << ok;
    QTest::newRow("password of 2049 bytes") << ok << qint64(3389) << ok << QString(683, u'密') + u"xx"_s;
}

void RuntimeTests::invalidLogin()
{
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    script({"read", "hold"});
    ServerProfile p = profile(host, port);
    p.username = user;
    Tab tab(p, password);
    tab->connect();
    QCOMPARE(tab->state(), ConnectionState::failed(u"主机地址、端口或登录信息无效，请编辑配置。"_s));
    QVERIFY(tab.runtime()->isStopped());
    QVERIFY(noted(u"pid"_s).isEmpty()); // nothing was started
    QCOMPARE(tab->reconnectCountdown(), std::nullopt);
}

void RuntimeTests::missingHelper_data()
{
    QTest::addColumn<QString>("helper");
    QTest::newRow("absent") << u"/nonexistent/QuellmarkRDP"_s;
    QTest::newRow("a folder") << QDir::tempPath();
    QTest::newRow("not executable") << TestSupport::sourceDir() + u"/README.md"_s;
}

void RuntimeTests::missingHelper()
{
    QFETCH(QString, helper);
    Tab tab(profile(), u"pw"_s, helper);
    tab->connect();
    QCOMPARE(tab->state(), ConnectionState::failed(u"找不到内置 RDP 引擎，请使用完整的 Quellmark 安装包。"_s));
}

void RuntimeTests::passwordAskedFirst()
{
    script({"read", "hold"});
    Tab tab(reachableProfile(), std::nullopt);
    tab->connect();
    RDPDesktopRuntime *runtime = tab.runtime();
    QTRY_VERIFY_WITH_TIMEOUT(runtime->needsPassword(), waitMs); // once the port answered
    QCOMPARE(tab->statusLabel(), u"等待 Windows 密码"_s);
    QTest::qWait(noteMilliseconds);
    QVERIFY(noted(u"pid"_s).isEmpty());

    runtime->submitPassword({}); // never an empty one
    QVERIFY(runtime->needsPassword());
    runtime->submitPassword(u"  "_s); // as typed, spaces and all
    QVERIFY(!runtime->needsPassword());
    QTRY_COMPARE_WITH_TIMEOUT(input().size(), 1, waitMs);
    QCOMPARE(input().first(), connectLine(tab->profile(), "  "));
    runtime->submitPassword(u"again"_s);
    QTest::qWait(noteMilliseconds);
    QCOMPARE(input().size(), 1);
    QCOMPARE(tab->statusLabel(), u"正在连接远程桌面"_s);
}

void RuntimeTests::unreachableBeforePassword()
{
    script({"read", "hold"});
    const std::int64_t port = closedPort();
    Tab tab(profile(u"127.0.0.1"_s, port), std::nullopt);
    tab->connect();
    RDPDesktopRuntime *runtime = tab.runtime();
    QVERIFY(!runtime->needsPassword());
    QCOMPARE(tab->statusLabel(), u"正在连接远程桌面"_s);
    QTRY_VERIFY_WITH_TIMEOUT(tab->state().isFailed(), waitMs);
    const QString message = tab->state().message;
    QVERIFY2(message.startsWith(u"无法连接 127.0.0.1:"_s + QString::number(port) + u"（"_s)
                 && message.endsWith(u"）。请检查地址、网络及 RDP 服务端口。"_s),
             qPrintable(message));
    QVERIFY(!runtime->needsPassword());
    QVERIFY(runtime->isStopped());
    QVERIFY(noted(u"pid"_s).isEmpty());
}

void RuntimeTests::recordsHandedOverOneByOne()
{
    // Connected, then S records without end: however long the GUI thread is
    // busy, the reader takes at most one more record off the pipe.
    script({"read", "C " + digits, "read", "S", "flood"});
    Tab tab;
    tab.pins->setValue(RDPCertificatePins::key(tab->profile().host, tab->profile().port), shown);
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    RDPDesktopRuntime *runtime = tab.runtime();
    QTRY_VERIFY_WITH_TIMEOUT(runtime->recordsRead() > 100, waitMs); // the flood flows while handled
    for (int stall = 0; stall < 3; ++stall) {
        const qint64 before = runtime->recordsRead();
        QThread::msleep(300); // the GUI thread handles nothing meanwhile
        QVERIFY2(runtime->recordsRead() - before <= 1,
                 qPrintable(QString::number(runtime->recordsRead() - before)));
        QCoreApplication::processEvents();
    }
    QCOMPARE(tab->state(), ConnectionState::connected());
}

void RuntimeTests::hiddenFramesWaitUnmade()
{
    // Frames that come while no view shows them are not published; the
    // newest is, as soon as they are shown again.
    // The helper hears of both changes: its "V" lines are the script's cues.
    script({"read", "C " + digits, "read", "S", "read", "F 2 1 00 00 ff 00", "F 2 1 00 ff 00 00", "read",
            "F 1 1 ff 00 00 00", "hold"});
    Tab tab;
    tab.pins->setValue(RDPCertificatePins::key(tab->profile().host, tab->profile().port), shown);
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    RDPDesktopRuntime *runtime = tab.runtime();
    QSignalSpy images(runtime, &RDPDesktopRuntime::imageChanged);
    runtime->setFramesShown(false);
    runtime->setFramesShown(false); // no second line for the same news
    QTRY_COMPARE_WITH_TIMEOUT(runtime->framesRead(), qint64(2), waitMs);
    QCoreApplication::processEvents();
    QCOMPARE(images.count(), 0);
    QVERIFY(runtime->image().isNull());

    runtime->setFramesShown(true);
    QCOMPARE(images.count(), 1);
    QCOMPARE(runtime->image().size(), QSize(2, 1));
    QCOMPARE(runtime->image().pixel(0, 0), qRgb(0, 0xff, 0)); // the second, green one

    // Shown, frames are published as they come.
    QTRY_COMPARE_WITH_TIMEOUT(images.count(), 2, waitMs);
    QCOMPARE(runtime->image().size(), QSize(1, 1));
    QCOMPARE(input().mid(2), (QList<QByteArray>{"V 0", "V 1"}));
}

void RuntimeTests::hiddenWhileConnectingTellsTheHelper()
{
    // Hidden before the S record: the helper hears it once connected, not
    // before (a line before S would end the run).
    script({"read", "C " + digits, "read", "S", "read", "hold"});
    Tab tab;
    tab.pins->setValue(RDPCertificatePins::key(tab->profile().host, tab->profile().port), shown);
    tab->connect();
    tab.runtime()->setFramesShown(false);
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(input().size(), 3, waitMs);
    QCOMPARE(input().mid(1), (QList<QByteArray>{"T 1", "V 0"}));
}

void RuntimeTests::pinnedCertificate_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("changed");
    QTest::newRow("no pin") << digits << QByteArray() << true << false;
    QTest::newRow("other pin") << digits << shown.toLatin1().replace("01", "FF") << true << true;
    QTest::newRow("equal pin") << digits << shown.toLatin1() << false << false;
    QTest::newRow("lower case with colons") << shown.toLower().toLatin1() << shown.toLatin1() << false << false;
}

void RuntimeTests::pinnedCertificate()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, pin);
    QFETCH(bool, asked);
    QFETCH(bool, changed);
    script({"read", "C " + record, "read", "S", "hold"});
    Tab tab;
    if (!pin.isEmpty())
        RDPCertificatePins::write(*tab.pins, RDPCertificatePins::key(tab->profile().host, tab->profile().port),
                                  QString::fromLatin1(pin));
    tab->connect();
    RDPDesktopRuntime *runtime = tab.runtime();
    if (asked) {
        QTRY_VERIFY_WITH_TIMEOUT(runtime->certificate().has_value(), waitMs);
        QCOMPARE(*runtime->certificate(), shown);
        QCOMPARE(runtime->certificateChanged(), changed);
        QCOMPARE(tab->statusLabel(), u"等待确认证书"_s);
        QCOMPARE(input().size(), 1);
        runtime->answerCertificate(true);
    }
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    QCOMPARE(input().size(), 2);
    QCOMPARE(input().at(1), QByteArray("T 1"));
    QVERIFY(!runtime->certificate());
    QCOMPARE(runtime->certificateChanged(), changed);
    QCOMPARE(tab->statusLabel(), u"远程桌面已连接"_s);
}

void RuntimeTests::acceptingStoresPin()
{
    // The pin is kept at once, even when the login then fails.
    script({"read", "C " + digits, "read", "E 登录失败：密码错误", "exit 0"});
    Tab tab;
    tab->connect();
    QTRY_VERIFY_WITH_TIMEOUT(tab.runtime()->certificate().has_value(), waitMs);
    tab.runtime()->answerCertificate(true);
    QCOMPARE(RDPCertificatePins::read(*tab.pins, tab.runtime()->pinKey()), shown);
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::failed(u"登录失败：密码错误"_s), waitMs);
    QCOMPARE(tab->reconnectCountdown(), std::nullopt);
    QCOMPARE(RDPCertificatePins::read(*tab.pins, tab.runtime()->pinKey()), shown);
}

void RuntimeTests::refusingKeepsPin()
{
    script({"read", "C " + digits, "drain"});
    Tab tab;
    const QString key = RDPCertificatePins::key(tab->profile().host, tab->profile().port);
    RDPCertificatePins::write(*tab.pins, key, u"old"_s);
    tab->connect();
    QTRY_VERIFY_WITH_TIMEOUT(tab.runtime()->certificate().has_value(), waitMs);
    QVERIFY(tab.runtime()->certificateChanged());
    tab.runtime()->answerCertificate(false);
    QCOMPARE(tab->state(), ConnectionState::failed(u"已取消证书确认，未登录远程桌面。"_s));
    QCOMPARE(RDPCertificatePins::read(*tab.pins, key), u"old"_s);
    QVERIFY(!tab.runtime()->certificate());
    QTRY_VERIFY_WITH_TIMEOUT(processGone(noted(u"pid"_s)), waitMs);
    QCOMPARE(input().size(), 1); // no trust line
}

void RuntimeTests::errorTexts_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << u"远程桌面连接失败，请检查配置后重试。"_s;
    // The protocol's sentence: the application says what to do for the
    // error names it knows, and shows any other as the helper wrote it.
    const auto protocol = [](const QByteArray &name) {
        return QByteArray("远程桌面连接失败，请核对账号、证书和 RDP 端口（") + name + QByteArray("）。");
    };
    QTest::newRow("wrong password") << protocol("ERRCONNECT_LOGON_FAILURE")
                                    << u"Windows 拒绝了登录：用户名或密码错误（ERRCONNECT_LOGON_FAILURE）。请核对账号和密码后重连。"_s;
    QTest::newRow("refused credentials") << protocol("ERRCONNECT_AUTHENTICATION_FAILED")
                                         << u"Windows 拒绝了登录：用户名或密码错误（ERRCONNECT_AUTHENTICATION_FAILED）。请核对账号和密码后重连。"_s;
    QTest::newRow("closed port") << protocol("ERRCONNECT_CONNECT_TRANSPORT_FAILED")
                                 << u"无法连接 rdp.example.test:3389（ERRCONNECT_CONNECT_TRANSPORT_FAILED）。请检查地址、网络及 RDP 服务端口。"_s;
    QTest::newRow("unknown host") << protocol("ERRCONNECT_DNS_NAME_NOT_FOUND")
                                  << u"无法连接 rdp.example.test:3389（ERRCONNECT_DNS_NAME_NOT_FOUND）。请检查地址、网络及 RDP 服务端口。"_s;
    QTest::newRow("certificate refused") << protocol("ERRCONNECT_TLS_CONNECT_FAILED")
                                         << u"远程证书未获信任，已停止连接（ERRCONNECT_TLS_CONNECT_FAILED）。"_s;
    QTest::newRow("other name") << protocol("ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED")
                                << u"远程桌面连接失败，请核对账号、证书和 RDP 端口（ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED）。"_s;
    QTest::newRow("no name") << protocol("RDP") << u"远程桌面连接失败，请核对账号、证书和 RDP 端口（RDP）。"_s;
    QTest::newRow("shared folder") << QByteArray("无法安全启用专用文件夹共享。请检查目录权限，或关闭共享后重连。")
                                   << u"无法安全启用专用文件夹共享。请检查目录权限，或关闭共享后重连。"_s;
    QTest::newRow("a name in the middle only") << QByteArray("（ERRCONNECT_LOGON_FAILURE）之后还有（说明）")
                                               << u"（ERRCONNECT_LOGON_FAILURE）之后还有（说明）"_s;
    QTest::newRow("2000 bytes") << QByteArray(2000, 'e') << QString(1024, u'e');
    // 1023 bytes, then a three-byte character cut after its first byte.
    QTest::newRow("cut character") << QByteArray(1023, 'e') + QByteArray("密密") << QString(1023, u'e') + QChar(0xFFFD);
    QTest::newRow("invalid bytes") << QByteArray("a\xff" "b") << u"a\uFFFDb"_s;
}

void RuntimeTests::errorTexts()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, message);
    script({"read", "hex E " + hex(payload), "exit 1"});
    Tab tab;
    tab->connect();
    QTRY_VERIFY_WITH_TIMEOUT(tab->state().isFailed(), waitMs);
    QCOMPARE(tab->state().message, message);
    QVERIFY(tab.runtime()->isStopped());
    QCOMPARE(tab->reconnectCountdown(), std::nullopt);
}

// A server that takes the connection and never answers: the attempt ends
// as one that cannot reach the server, and the helper goes.
void RuntimeTests::handshakeDeadline()
{
    script({"read", "hold"});
    Tab tab;
    tab->connect();
    tab.runtime()->setHandshakeLimit(std::chrono::milliseconds(300));
    QTRY_VERIFY_WITH_TIMEOUT(!noted(u"pid"_s).isEmpty(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(tab->state().isFailed(), waitMs);
    QCOMPARE(tab->state().message, u"无法连接 rdp.example.test:3389（握手超时）。请检查地址、网络及 RDP 服务端口。"_s);
    QVERIFY(tab.runtime()->isStopped());
    QTRY_VERIFY_WITH_TIMEOUT(processGone(noted(u"pid"_s)), waitMs);
    QCOMPARE(tab->reconnectCountdown(), std::nullopt);
}

// The time the certificate question waits for the user does not count;
// after the answer the handshake has the whole limit again, and S ends it.
void RuntimeTests::handshakeDeadlineWaitsForTheUser()
{
    script({"read", "C " + digits, "read", "sleep 200", "S", "hold"});
    Tab tab;
    tab->connect();
    RDPDesktopRuntime *runtime = tab.runtime();
    const std::chrono::milliseconds limit(400);
    runtime->setHandshakeLimit(limit);
    QTRY_VERIFY_WITH_TIMEOUT(runtime->certificate().has_value(), waitMs);
    QTest::qWait(int(2 * limit.count()));
    QVERIFY(tab->state().isConnecting());
    runtime->answerCertificate(true);
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    QTest::qWait(int(2 * limit.count()));
    QCOMPARE(tab->state(), ConnectionState::connected());
}

void RuntimeTests::framesOnlyAfterStart()
{
    // A frame before S is dropped; the next, after S, is shown with its
    // ignored byte forced to 0xFF.
    script({"read", "C " + digits, "read", "F 4 2 00 00 ff 00", "S", "read", "F 3 2 ff 00 00 00", "hold"});
    Tab tab;
    tab.pins->setValue(RDPCertificatePins::key(tab->profile().host, tab->profile().port), shown);
    tab->connect();
    RDPDesktopRuntime *runtime = tab.runtime();
    QSignalSpy images(runtime, &RDPDesktopRuntime::imageChanged);
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    // The frame before S was read and went no further.
    QTRY_COMPARE_WITH_TIMEOUT(runtime->framesRead(), 1, waitMs);
    QCoreApplication::processEvents();
    QVERIFY(runtime->image().isNull());
    QCOMPARE(images.count(), 0);

    runtime->sendKey(30, true);
    QTRY_COMPARE_WITH_TIMEOUT(images.count(), 1, waitMs);
    const QImage &image = runtime->image();
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.pixel(2, 1), qRgb(0, 0, 0xff));
    const uchar *bytes = image.constBits();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), 4), QByteArray("\xff\x00\x00\xff", 4));
    QCOMPARE(input().last(), QByteArray("K 30 1"));

    tab->disconnect();
    QVERIFY(runtime->image().isNull() || !tab->rdpRuntime());
}

void RuntimeTests::startBeforeApproval()
{
    script({"read", "S", "hold"});
    Tab tab;
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::failed(u"未确认证书，已停止连接。"_s), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(noted(u"pid"_s)), waitMs);
}

void RuntimeTests::badCertificates_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("63 digits") << QByteArrayList{"read", "C " + digits.left(63), "hold"} << false;
    QTest::newRow("65 digits") << QByteArrayList{"read", "C " + digits + "A", "hold"} << false;
    QTest::newRow("a G") << QByteArrayList{"read", "C G" + digits.mid(1), "hold"} << false;
    QTest::newRow("not UTF-8") << QByteArrayList{"read", "hex C " + hex(digits.left(62) + "\xff\xfe"), "hold"} << false;
    QTest::newRow("second while asking") << QByteArrayList{"read", "C " + digits, "C " + otherDigits, "hold"} << false;
    QTest::newRow("after approval") << QByteArrayList{"read", "C " + digits, "read", "C " + digits, "hold"} << true;
}

void RuntimeTests::badCertificates()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, pinned);
    script(lines);
    Tab tab;
    if (pinned)
        tab.pins->setValue(RDPCertificatePins::key(tab->profile().host, tab->profile().port), shown);
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::failed(unverifiable), waitMs);
    QVERIFY(!tab.runtime()->certificate());
}

void RuntimeTests::malformedStreams_data()
{
    QTest::addColumn<QByteArray>("raw");
    const auto header = [](char type, quint32 length) {
        return QByteArray(1, type) + char(length >> 24) + char(length >> 16) + char(length >> 8) + char(length);
    };
    QTest::newRow("header cut after 1") << QByteArray("C");
    QTest::newRow("header cut after 4") << header('C', 4).left(4);
    QTest::newRow("payload cut") << header('E', 10) + "abc";
    QTest::newRow("lower-case f") << header('f', 0);
    QTest::newRow("unknown X") << header('X', 0);
    QTest::newRow("S of length 1") << header('S', 1) + "x";
    QTest::newRow("C of 4097") << header('C', 4097);
    QTest::newRow("F over the limit") << header('F', 67108873);
    QTest::newRow("F of 8 bytes, 1 x 1") << header('F', 8) + QByteArray::fromHex("0000000100000001");
    QTest::newRow("F 4097 wide") << header('F', 12) + QByteArray::fromHex("00001001000000010000ff00");
}

void RuntimeTests::malformedStreams()
{
    QFETCH(QByteArray, raw);
    script({"read", "raw " + hex(raw), "exit 0"});
    Tab tab;
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::failed(streamBroken), waitMs);
    QCOMPARE(tab->reconnectCountdown(), std::nullopt);
}

void RuntimeTests::endWhileConnecting()
{
    script({"exit 0"}); // not even the connect line read
    Tab tab;
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::failed(neverEstablished), waitMs);
    QCOMPARE(tab->reconnectCountdown(), std::nullopt);
}

void RuntimeTests::endWhileConnected()
{
    script({"read", "C " + digits, "read", "S", "read", "exit 0"});
    Tab tab;
    tab.pins->setValue(RDPCertificatePins::key(tab->profile().host, tab->profile().port), shown);
    tab->connect();
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    tab.runtime()->sendMouse(2048, 10, 20);
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::disconnected(), waitMs);
    QCOMPARE(input().last(), QByteArray("M 2048 10 20"));
    QCOMPARE(tab->reconnectCountdown(), std::nullopt);
    QVERIFY(tab.runtime()->isStopped());
}

void RuntimeTests::staleGeneration()
{
    // A runtime whose session moved on changes nothing, whatever it hears.
    script({"read", "C " + digits, "sleep 200", "E 旧的失败", "exit 0"});
    Tab tab;
    TerminalSession &session = *tab.session;
    RDPDesktopRuntime stale(session, program(), tab.pins.get());
    stale.start();
    session.disconnect(); // generation + 1
    const auto generation = session.generation();
    QTRY_VERIFY_WITH_TIMEOUT(stale.isStopped(), waitMs);
    QCOMPARE(session.state(), ConnectionState::disconnected());
    QCOMPARE(session.generation(), generation);
}

void RuntimeTests::stoppedRunDoesNothing()
{
    script({"read", "C " + digits, "drain"});
    Tab tab(reachableProfile(), std::nullopt);
    tab->connect();
    RDPDesktopRuntime *runtime = tab.runtime();
    QTRY_VERIFY_WITH_TIMEOUT(runtime->needsPassword(), waitMs);
    QSignalSpy prompts(runtime, &RemoteDesktopRuntime::promptChanged);
    runtime->stop();
    QVERIFY(!runtime->needsPassword());
    QCOMPARE(prompts.count(), 1);
    runtime->submitPassword(u"pw"_s);
    runtime->answerCertificate(true);
    runtime->sendKey(30, true);
    runtime->sendUnicode(u'a', true);
    runtime->sendMouse(2048, 1, 1);
    runtime->stop();
    runtime->start();
    QCOMPARE(prompts.count(), 1);
    QVERIFY(!runtime->acceptsInput());
    QTest::qWait(noteMilliseconds);
    QVERIFY(noted(u"pid"_s).isEmpty());
    QCOMPARE(tab->state(), ConnectionState::connecting()); // stop reports nothing
}

void RuntimeTests::inputInOrder()
{
    QByteArrayList lines{"read", "C " + digits, "read", "S", "drain"};
    script(lines);
    Tab tab;
    tab.pins->setValue(RDPCertificatePins::key(tab->profile().host, tab->profile().port), shown);
    tab->connect();
    RDPDesktopRuntime *runtime = tab.runtime();
    runtime->sendKey(30, true); // still connecting: dropped
    QTRY_COMPARE_WITH_TIMEOUT(tab->state(), ConnectionState::connected(), waitMs);
    QByteArrayList expected{connectLine(tab->profile(), "Pa55 wörd"), "T 1"};
    for (int i = 0; i < 500; ++i) {
        runtime->sendKey(i % 340, i % 2 == 0);
        expected << "K " + QByteArray::number(i % 340) + (i % 2 == 0 ? " 1" : " 0");
        runtime->sendUnicode(char16_t(0x4E00 + i), true);
        expected << "U " + QByteArray::number(0x4E00 + i) + " 1";
        runtime->sendMouse(0x8000 | 0x1000, i, 2 * i);
        expected << "M 36864 " + QByteArray::number(i) + ' ' + QByteArray::number(2 * i);
    }
    QTRY_COMPARE_WITH_TIMEOUT(input().size(), expected.size(), waitMs);
    QCOMPARE(input(), expected);
    tab->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(processGone(noted(u"pid"_s)), waitMs);
}

void RuntimeTests::pinKeys_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << u"win.example"_s << qint64(3389) << u"rdp.tls.sha256.v1.d2luLmV4YW1wbGU6MzM4OQ=="_s;
    QTest::newRow("capitals share it") << u"WIN.Example"_s << qint64(3389)
                                       << u"rdp.tls.sha256.v1.d2luLmV4YW1wbGU6MzM4OQ=="_s;
    QTest::newRow("another port") << u"win.example"_s << qint64(3390) << u"rdp.tls.sha256.v1.d2luLmV4YW1wbGU6MzM5MA=="_s;
}

void RuntimeTests::pinKeys()
{
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(QString, key);
    QCOMPARE(RDPCertificatePins::key(host, port), key);
    Tab tab(profile(host, port));
    const RDPDesktopRuntime runtime(*tab.session, program(), tab.pins.get());
    QCOMPARE(runtime.pinKey(), key);
}

void RuntimeTests::pinKeysRoundTrip()
{
    // Hosts whose key holds "/" (a group separator to QSettings), kept in
    // the application's own settings file and read back by a new instance.
    const QStringList hosts{u"ko\u00e9.lan"_s, u"ab?"_s, u"win.example"_s, u"zo\u00ff"_s};
    QStringList keys;
    for (const QString &host : hosts) {
        keys << RDPCertificatePins::key(host, 3389);
        QSettings settings;
        RDPCertificatePins::write(settings, keys.last(), host);
    }
    QVERIFY(keys.at(0).contains(u'/'));
    QVERIFY(keys.at(1).contains(u'/'));
    QVERIFY(keys.at(3).contains(u'/'));
    QSettings settings;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        QCOMPARE(RDPCertificatePins::read(settings, keys.at(i)), hosts.at(i));
        QVERIFY(settings.allKeys().contains(keys.at(i)));
    }
    QCOMPARE(RDPCertificatePins::read(settings, RDPCertificatePins::key(u"other"_s, 3389)), std::nullopt);
}

int main(int argc, char **argv)
{
    // As the application does: a gone helper is an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quellmark"_s);
    RuntimeTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "RuntimeTests.moc"
