// The helper against a real RDP server on loopback: FreeRDP's shadow server
// on a private Xvfb display of its own (this program types into its xterm,
// so it must not share the run's common display).

#include "HelperRun.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace HelperRun;

namespace {

constexpr int kPointerMove = 0x0800;
// The protocol's one sentence for a failed connection, FreeRDP's error name inside.
const QByteArray kFailurePrefix = QByteArrayLiteral("远程桌面连接失败，请核对账号、证书和 RDP 端口（");
const QByteArray kFailureSuffix = QByteArrayLiteral("）。");

// The error name of an E record that holds the protocol's sentence, else nothing.
QByteArray failureName(const QByteArray &payload)
{
    if (!payload.startsWith(kFailurePrefix) || !payload.endsWith(kFailureSuffix))
        return {};
    return payload.mid(kFailurePrefix.size()).chopped(kFailureSuffix.size());
}

// The SHA-256 of a PEM certificate's DER bytes, as 64 upper-case digits.
QByteArray pemFingerprint(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray base64;
    bool inside = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("-----BEGIN CERTIFICATE"))
            inside = true;
        else if (line.startsWith("-----END CERTIFICATE"))
            break;
        else if (inside)
            base64 += line.trimmed();
    }
    return QCryptographicHash::hash(QByteArray::fromBase64(base64), QCryptographicHash::Sha256).toHex().toUpper();
}

// Splits whole records off the front of bytes; false when something is
// left that is not a whole record.
bool wholeRecords(QByteArray bytes, QList<char> &types)
{
    while (bytes.size() >= 5) {
        const quint32 length = be32(bytes, 1);
        if (quint64(bytes.size()) < 5 + quint64(length))
            return false;
        types.append(bytes[0]);
        bytes.remove(0, 5 + length);
    }
    return bytes.isEmpty();
}

// "NoNewPrivs" of a process: the confinement sets it, nothing else here does.
QByteArray noNewPrivs(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("NoNewPrivs:"))
            return line.mid(11).trimmed();
    }
    return {};
}

} // namespace

class PeerTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_serverDir{QDir::tempPath() + QStringLiteral("/qm-rdp-peer.XXXXXX")};
    QTemporaryDir m_work{QDir::tempPath() + QStringLiteral("/qm-rdp-work.XXXXXX")};
    int m_port = 0;
    QString m_display;
    QByteArray m_fingerprint;
    QByteArray m_user = qEnvironmentVariable("QM_RDP_USER", QStringLiteral("qmtest")).toUtf8();
    QByteArray m_password = qEnvironmentVariable("QM_RDP_PASSWORD", QStringLiteral("Rdp-Pass1")).toUtf8();

    bool runFixture(const QString &command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(TestSupport::fixture(QStringLiteral("rdp")), {command, m_serverDir.path()});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool xdotool(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QByteArray line(std::optional<QByteArray> share = std::nullopt)
    {
        return connectLine("127.0.0.1", m_port, m_user, m_password, share);
    }

    // Connect line, C record, trust line, S record: the session is up.
    bool handshake(Helper &helper, std::optional<QByteArray> share = std::nullopt)
    {
        if (!helper.start(line(share)))
            return false;
        const auto c = helper.next();
        if (!c || c->type != 'C' || c->payload != m_fingerprint)
            return false;
        helper.write("T 1\n");
        const auto s = helper.next();
        return s && s->type == 'S' && s->payload.isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_serverDir.isValid() && m_work.isValid());
        const bool started = runFixture(QStringLiteral("start"));
        QM_REQUIRE_PEER(started, "the RDP shadow server could not be started");
        m_port = TestSupport::readText(m_serverDir.path() + QStringLiteral("/port")).toInt();
        m_display = TestSupport::readText(m_serverDir.path() + QStringLiteral("/display"));
        m_fingerprint = pemFingerprint(m_serverDir.path() + QStringLiteral("/home/.config/freerdp/shadow/shadow.crt"));
        QCOMPARE(m_fingerprint.size(), 64);
    }

    void cleanupTestCase() { runFixture(QStringLiteral("stop")); }

    void exchangeAndInput()
    {
        Helper helper;
        QVERIFY(helper.start(line()));
        const auto c = helper.next();
        QVERIFY(c);
        QCOMPARE(c->type, 'C');
        QCOMPARE(c->payload, m_fingerprint);
        helper.write("T 1\n");
        const auto s = helper.next();
        QVERIFY(s);
        QCOMPARE(s->type, 'S');
        QCOMPARE(s->payload.size(), 0);

        // The first record after S is a whole frame, even before any paint.
        const auto f = helper.next();
        QVERIFY(f);
        QCOMPARE(f->type, 'F');
        QVERIFY(f->payload.size() >= 8);
        const quint32 width = be32(f->payload, 0), height = be32(f->payload, 4);
        QVERIFY(width >= 1 && width <= 4096 && height >= 1 && height <= 4096);
        QCOMPARE(quint64(f->payload.size()), quint64(width) * height * 4 + 8);

        // Input keeps the session; typing changes the screen, so a frame
        // follows, and so does taking the letter back.
        helper.write("M 2048 300 300\nK 42 1\nK 42 0\n");
        helper.nextOf('F', 3000);
        helper.write("U 97 1\nU 97 0\n");
        const auto after = helper.nextOf('F');
        QVERIFY(after);
        QCOMPARE(quint64(after->payload.size()), quint64(be32(after->payload, 0)) * be32(after->payload, 4) * 4 + 8);
        helper.write("K 14 1\nK 14 0\n");
        QVERIFY(helper.nextOf('F'));
        QVERIFY(helper.process().state() == QProcess::Running);
        QCOMPARE(noNewPrivs(helper.pid()), QByteArray("0")); // no folder, no confinement

        // Closing the input ends the session cleanly, at a record boundary.
        helper.closeInput();
        QCOMPARE(helper.finish(), 0);
        QList<char> types;
        QVERIFY(wholeRecords(helper.unread(), types));
        QVERIFY(!types.contains('E'));
    }

    void badInputLineEndsSession_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("K code 512") << QByteArray("K 512 1\n");
        QTest::newRow("K down 2") << QByteArray("K 30 2\n");
        QTest::newRow("U unit 65536") << QByteArray("U 65536 1\n");
        QTest::newRow("M without y") << QByteArray("M 2048 10\n");
        QTest::newRow("unknown letter") << QByteArray("Q 1 1\n");
        QTest::newRow("V 2") << QByteArray("V 2\n");
        QTest::newRow("a second trust line") << QByteArray("T 1\n");
    }

    void badInputLineEndsSession()
    {
        QFETCH(QByteArray, input);
        Helper helper;
        QVERIFY(handshake(helper));
        QVERIFY(helper.nextOf('F'));
        helper.write(input);
        QCOMPARE(helper.finish(), 0);
        QList<char> types;
        QVERIFY(wholeRecords(helper.unread(), types));
        QVERIFY(!types.contains('E') && !types.contains('S') && !types.contains('C'));
    }

    void refusedTrust_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeInput");
        QTest::newRow("CR LF") << QByteArray("T 1\r\n") << false;
        QTest::newRow("T 2") << QByteArray("T 2\n") << false;
        QTest::newRow("trailing space") << QByteArray("T 1 \n") << false;
        QTest::newRow("end of input") << QByteArray() << true;
    }

    void refusedTrust()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeInput);
        Helper helper;
        QVERIFY(helper.start(line()));
        const auto c = helper.next();
        QVERIFY(c && c->type == 'C');
        if (!answer.isEmpty())
            helper.write(answer);
        if (closeInput)
            helper.closeInput();
        const auto e = helper.next();
        QVERIFY(e);
        QCOMPARE(e->type, 'E');
        // The name the application reads as a certificate that was not trusted.
        QCOMPARE(failureName(e->payload), QByteArray("ERRCONNECT_TLS_CONNECT_FAILED"));
        QCOMPARE(helper.finish(), 0);
        QCOMPARE(helper.unread(), QByteArray());
    }

    void wrongPasswordGivesOneError()
    {
        Helper helper;
        QVERIFY(helper.start(connectLine("127.0.0.1", m_port, m_user, "not-the-password")));
        const auto c = helper.next();
        QVERIFY(c && c->type == 'C');
        helper.write("T 1\n");
        const auto e = helper.next();
        QVERIFY(e);
        QCOMPARE(e->type, 'E');
        // One of the names the application reads as refused credentials.
        const QByteArray name = failureName(e->payload);
        QVERIFY2(name == "ERRCONNECT_AUTHENTICATION_FAILED" || name == "ERRCONNECT_LOGON_FAILURE", e->payload.constData());
        QCOMPARE(helper.finish(), 0);
        QCOMPARE(helper.unread(), QByteArray());
    }

    // The application has gone: the S record cannot be written. The helper
    // still disconnects and ends normally, not by a signal. QProcess cannot
    // close a child's output pipe, so this one is our own.
    void failedStartRecordEndsQuietly()
    {
        int records[2];
        QVERIFY(pipe2(records, O_CLOEXEC) == 0);
        QProcess helper;
        helper.setProcessEnvironment(helperEnvironment());
        helper.setStandardErrorFile(QProcess::nullDevice());
        helper.setChildProcessModifier([fd = records[1]] { dup2(fd, STDOUT_FILENO); });
        helper.start(helperPath(), {});
        QVERIFY(helper.waitForStarted(5000));
        ::close(records[1]);
        helper.write(line());
        helper.waitForBytesWritten(5000);

        QByteArray c;
        pollfd ready{records[0], POLLIN, 0};
        while (c.size() < 5 + 64 && poll(&ready, 1, 20000) > 0) {
            char chunk[128];
            const ssize_t n = ::read(records[0], chunk, size_t(5 + 64 - c.size()));
            if (n <= 0)
                break;
            c.append(chunk, n);
        }
        QCOMPARE(c.left(1), QByteArray("C"));
        QCOMPARE(c.mid(5), m_fingerprint);
        ::close(records[0]);
        helper.write("T 1\n");
        helper.waitForBytesWritten(5000);
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
    }

    void sharedFolderStillStreams()
    {
        const auto folder = makeSharedFolder(m_work.path(), QStringLiteral("7D444840-9DC0-11D1-B245-5FFDCE74FAD2"));
        QVERIFY(folder);
        Helper helper;
        QVERIFY(handshake(helper, *folder));
        QCOMPARE(noNewPrivs(helper.pid()), QByteArray("1"));
        const auto f = helper.next();
        QVERIFY(f);
        QCOMPARE(f->type, 'F');
        for (int i = 0; i < 3; ++i)
            helper.write("M 2048 " + QByteArray::number(200 + i * 10) + " 200\n");
        // A letter typed and taken back: each changes the screen.
        helper.write("U 98 1\nU 98 0\n");
        QVERIFY(helper.nextOf('F'));
        helper.write("K 14 1\nK 14 0\n");
        QVERIFY(helper.nextOf('F'));
        helper.closeInput();
        QCOMPARE(helper.finish(), 0);
    }

    // While the desktop is not shown the server draws nothing for it: a
    // change on its screen makes no frame. Shown again, the change made
    // meanwhile comes as a frame.
    void hiddenDesktopGetsNoDrawing()
    {
        Helper helper;
        QVERIFY(handshake(helper));
        QVERIFY(helper.nextOf('F'));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100")}));
        // The picture comes in tiles: wait until it is whole and still.
        while (helper.nextOf('F', 1500)) {
        }
        helper.write("V 0\n");
        helper.nextOf('F', 500); // what was already in flight
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("xyz")}));
        QVERIFY(!helper.nextOf('F', 3000));
        helper.write("V 1\n");
        QVERIFY(helper.nextOf('F', 10000));
        QVERIFY(helper.process().state() == QProcess::Running);
        // Take the letters back so the shell's line stays as it was.
        for (int i = 0; i < 3; ++i)
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("BackSpace")}));
        helper.closeInput();
        QCOMPARE(helper.finish(), 0);
    }

    // Last: it leaves the xterm running cat.
    void typedWordReachesServer()
    {
        const QString file = m_work.path() + QStringLiteral("/typed.txt");
        // Without a window manager the keyboard follows the pointer.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QStringLiteral("cat > ") + file}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 10000);

        Helper helper;
        QVERIFY(handshake(helper));
        helper.write("M 2048 100 100\n");
        // h e l l o Return, by set-1 scan code.
        for (int code : {0x23, 0x12, 0x26, 0x26, 0x18, 0x1C})
            helper.write("K " + QByteArray::number(code) + " 1\nK " + QByteArray::number(code) + " 0\n");
        QDeadlineTimer deadline(15000);
        QByteArray typed;
        while (!deadline.hasExpired() && !typed.contains("hello\n")) {
            helper.next(200);
            QFile f(file);
            typed = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
        QCOMPARE(typed, QByteArray("hello\n"));
        helper.closeInput();
        QCOMPARE(helper.finish(), 0);
    }
};

QTEST_GUILESS_MAIN(PeerTests)
#include "PeerTests.moc"
