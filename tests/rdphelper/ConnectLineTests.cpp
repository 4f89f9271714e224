// The helper's reading of its connect line, black-box: exactly the bytes it
// writes (nothing, or one E record) and its exit status, with no server.

#include "HelperRun.h"

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace HelperRun;

namespace {

// Compared with the helper's output byte for byte, so these are UTF-8 bytes and the lengths built
// from them count bytes, not characters.
const QByteArray kFolderInvalid = QByteArrayLiteral("专用传输文件夹无效，未启用文件共享。");
const QByteArray kShareFailed = QByteArrayLiteral("无法安全启用专用文件夹共享。请检查目录权限，或关闭共享后重连。");
// The protocol's one sentence for a failed connection, FreeRDP's error name inside.
const QByteArray kFailurePrefix = QByteArrayLiteral("远程桌面连接失败，请核对账号、证书和 RDP 端口（");
const QByteArray kFailureSuffix = QByteArrayLiteral("）。");
// Used as it stands for one folder and lower-cased for the other, so both letter cases reach the
// helper.
const QByteArray kUuid = QByteArrayLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

// Builds the expected record without the helper's own code: the type byte, a four-byte big-endian
// length, then the text. A text of 300 bytes gives 'E' 00 00 01 2C and the 300 bytes.
QByteArray eRecord(const QByteArray &text)
{
    QByteArray r(1, 'E');
    const quint32 n = quint32(text.size());
    r += char(n >> 24), r += char(n >> 16), r += char(n >> 8), r += char(n);
    return r + text;
}

// A loopback port on which nothing listens: bound but not listening, so
// connections are refused and no test running beside us can take it.
class ClosedPort {
public:
    // On failure of any call the port stays 0, which initTestCase turns into a failed run.
    ClosedPort()
    {
        // Close-on-exec keeps the helper processes started later from inheriting this socket.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The braces zero the whole address, so bind sees port 0 and the kernel picks a free one.
        // getsockname then tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~ClosedPort()
    {
        // The port stays reserved until here, so the object must live as long as the tests that
        // connect to it.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

// Each row starts a fresh helper process, feeds it one line and compares raw bytes and exit code.
// A refused line ends with status 1, an accepted one with status 0 even though the connection
// fails.
class ConnectLineTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_base{QDir::tempPath() + QStringLiteral("/qm-rdp-line.XXXXXX")};
    // The tab in this name is deliberate input: a folder under it meets the path rule, yet sharing
    // it must end in kShareFailed.
    QTemporaryDir m_tabBase{QDir::tempPath() + QStringLiteral("/qm-rdp\tline.XXXXXX")};
    QByteArray m_folder;
    QByteArray m_tabFolder;
    ClosedPort m_closed;
    int m_closedPort = 0;

private Q_SLOTS:
    // Qt Test runs this before the data functions, which read m_folder, m_tabFolder and
    // m_closedPort while building their rows. A failure here skips the tests.
    void initTestCase()
    {
        QVERIFY(QFileInfo(helperPath()).isExecutable());
        const auto folder = makeSharedFolder(m_base.path(), QString::fromLatin1(kUuid));
        const auto tabFolder = makeSharedFolder(m_tabBase.path(), QString::fromLatin1(kUuid.toLower()));
        QVERIFY(folder && tabFolder);
        m_folder = *folder;
        m_tabFolder = *tabFolder;
        m_closedPort = m_closed.port();
        QVERIFY(m_closedPort > 0);
    }

    // Lines the helper refuses before any FreeRDP object exists.
    void refusedLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        const QByteArray host = field("127.0.0.1"), user = field("qmtest"), pass = field("secret");
        const QByteArray tail = ' ' + user + ' ' + pass + '\n';
        // A complete line of five fields. The rows below break it in one place, or drop its line
        // feed with chopped(1) to add more fields.
        const QByteArray good = "C " + host + " 3389" + tail;
        const QByteArray none;

        QTest::newRow("empty input") << QByteArray() << none;
        QTest::newRow("only a line feed") << QByteArray("\n") << none;
        QTest::newRow("no line feed") << good.chopped(1) << none;
        // With "C " and the line feed this makes 16403 bytes.
        QTest::newRow("longer than the buffer") << QByteArray("C " + QByteArray(16400, 'A') + '\n') << none;
        QTest::newRow("first field not C") << QByteArray("X" + good.mid(1)) << none;
        QTest::newRow("first field lower case") << QByteArray("c" + good.mid(1)) << none;
        QTest::newRow("first field CC") << QByteArray("CC" + good.mid(1)) << none;
        QTest::newRow("host -") << QByteArray("C - 3389" + tail) << none;
        QTest::newRow("user -") << QByteArray("C " + host + " 3389 - " + pass + '\n') << none;
        QTest::newRow("password missing") << QByteArray("C " + host + " 3389 " + user + '\n') << none;
        QTest::newRow("port missing") << QByteArray("C " + host + '\n') << none;
        QTest::newRow("port 0") << QByteArray("C " + host + " 0" + tail) << none;
        QTest::newRow("port 65536") << QByteArray("C " + host + " 65536" + tail) << none;
        QTest::newRow("port negative") << QByteArray("C " + host + " -3389" + tail) << none;
        QTest::newRow("port not a number") << QByteArray("C " + host + " rdp" + tail) << none;
        // The added "=" makes 13 characters. The next row keeps 12, so there the length is right
        // and the "!" alone is wrong.
        QTest::newRow("host not a multiple of four") << QByteArray("C MTI3LjAuMC4x= 3389" + tail) << none;
        QTest::newRow("host with a bad character") << QByteArray("C MTI3LjAu!C4x 3389" + tail) << none;
        QTest::newRow("host only padding") << QByteArray("C ==== 3389" + tail) << none;
        QTest::newRow("padding inside") << QByteArray("C MT==LjAuMC4x 3389" + tail) << none;
        // The explicit size 10 keeps the NUL and what follows it. Without it the array would end
        // at "127.0" and the row would test a different host.
        QTest::newRow("NUL inside decoded host")
            << QByteArray("C " + QByteArray("127.0\0.0.1", 10).toBase64() + " 3389" + tail) << none;
        QTest::newRow("NUL byte in the line") << QByteArray("C " + host + QByteArray(" 33\0" "89", 6) + tail)
                                             << none;
        // 3075 bytes encode to 4100 characters, just over the limit. The accepted row with 3072
        // bytes gives exactly 4096.
        QTest::newRow("field over 4096 characters")
            << QByteArray("C " + host + " 3389 " + QByteArray(3075, 'u').toBase64() + ' ' + pass + '\n') << none;

        // From here the lines carry a sixth field. A bad one is answered with a record, where the
        // faults above end in silence.
        const QByteArray badFolder = eRecord(kFolderInvalid);
        QTest::newRow("sixth field fails the path rule")
            << QByteArray(good.chopped(1) + ' ' + field("/tmp/TovikSSH/RDPSharedFolders/x") + '\n') << badFolder;
        // A lone "-" is how field() writes an empty value, so this is a folder that is present but
        // empty, not an absent one.
        QTest::newRow("sixth field -") << QByteArray(good.chopped(1) + " -\n") << badFolder;
        QTest::newRow("sixth field bad Base64") << QByteArray(good.chopped(1) + " abc\n") << badFolder;
        QTest::newRow("sixth field with trailing slash")
            << QByteArray(good.chopped(1) + ' ' + field(m_folder + '/') + '\n') << badFolder;
        // The folder itself is good, so the surplus field alone brings the folder message.
        QTest::newRow("seventh field") << QByteArray(good.chopped(1) + ' ' + field(m_folder) + " x\n") << badFolder;
        // The host "-" by itself gives no output, as shown above. The record here proves that the
        // folder is judged first, and the next row shows that a good folder lets the silent port
        // refusal through.
        QTest::newRow("folder check before host check")
            << QByteArray("C - 3389" + tail.chopped(1) + " -\n") << badFolder;
        QTest::newRow("good folder, bad port")
            << QByteArray("C " + host + " 0" + tail.chopped(1) + ' ' + field(m_folder) + '\n') << none;
    }

    void refusedLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        Helper helper;
        QVERIFY(helper.start(input));
        // End of input lets a helper that still waits for a line feed finish, as in the row
        // without one.
        helper.closeInput();
        // finish() gives -1 for a crash or a time-out, so neither can pass for a refusal. It also
        // gathers the output that unread() returns next.
        QCOMPARE(helper.finish(), 1);
        QCOMPARE(helper.unread(), output);
    }

    // Lines the helper accepts: it tries to connect, meets the closed port,
    // and says so in one E record that names the address and FreeRDP's error.
    void acceptedLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("text"); // empty: the connection-failure text
        // Lines built by hand need the same closed port as those from connectLine(), or they would
        // reach some other service.
        const QByteArray port = QByteArray::number(m_closedPort);
        const QByteArray host = field("127.0.0.1"), user = field("qmtest"), pass = field("secret");
        QTest::newRow("plain") << connectLine("127.0.0.1", m_closedPort, "qmtest", "secret") << QByteArray();
        QTest::newRow("two spaces between fields")
            << QByteArray("C  " + host + "  " + port + "  " + user + "  " + pass + '\n') << QByteArray();
        // The carriage return directly follows the password's Base64 and must not make that field
        // invalid.
        QTest::newRow("carriage return before line feed")
            << QByteArray("C " + host + ' ' + port + ' ' + user + ' ' + pass + "\r\n") << QByteArray();
        QTest::newRow("empty password") << connectLine("127.0.0.1", m_closedPort, "qmtest", {}) << QByteArray();
        QTest::newRow("domain and user")
            << connectLine("127.0.0.1", m_closedPort, "CORP\\qm\\test", "secret") << QByteArray();
        QTest::newRow("user of 2048 bytes")
            << connectLine("127.0.0.1", m_closedPort, QByteArray(2048, 'u'), "secret") << QByteArray();
        // The longest field accepted: 3072 / 3 * 4 = 4096 characters.
        QTest::newRow("user of 3072 bytes (4096 characters)")
            << connectLine("127.0.0.1", m_closedPort, QByteArray(3072, 'u'), "secret") << QByteArray();
        // Digits followed by other text still count as a port, while "rdp", with no leading digit,
        // is refused above.
        QTest::newRow("port with trailing text")
            << QByteArray("C " + host + ' ' + port + "x " + user + ' ' + pass + '\n') << QByteArray();
        // Getting the connection-failure text here shows that sharing was set up without error
        // before the connection was tried.
        QTest::newRow("shared folder")
            << connectLine("127.0.0.1", m_closedPort, "qmtest", "secret", m_folder) << QByteArray();
        QTest::newRow("shared folder, lower-case UUID, tab in the path")
            << connectLine("127.0.0.1", m_closedPort, "qmtest", "secret", m_tabFolder) << kShareFailed;
    }

    void acceptedLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, text);
        Helper helper;
        QVERIFY(helper.start(input));
        // Input stays open here, unlike in refusedLines(), so the helper must end on its own once
        // the connection has failed.
        QCOMPARE(helper.finish(), 0);
        const QByteArray output = helper.unread();
        // Five bytes are the smallest record, a type and a length. The check comes first because
        // output[0] needs a byte to read.
        QVERIFY2(output.size() >= 5 && output[0] == 'E', output.toHex().constData());
        const QByteArray payload = output.mid(5);
        QCOMPARE(output, eRecord(payload)); // one record, its length right, nothing after it
        if (!text.isEmpty()) {
            QCOMPARE(payload, text);
            return;
        }
        // Both ends must match before the next line cuts them off, or the rest would not be the
        // bare error name.
        QVERIFY2(payload.startsWith(kFailurePrefix) && payload.endsWith(kFailureSuffix), payload.constData());
        const QByteArray name = payload.mid(kFailurePrefix.size()).chopped(kFailureSuffix.size());
        // A closed port: a name the application reads as an unreachable server.
        QVERIFY2(name == "ERRCONNECT_CONNECT_TRANSPORT_FAILED" || name == "ERRCONNECT_CONNECT_FAILED", name.constData());
    }
};

// Creates a core application without a display, enough for running processes.
QTEST_GUILESS_MAIN(ConnectLineTests)
#include "ConnectLineTests.moc"
