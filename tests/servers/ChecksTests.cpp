// The pre-connection checks: the private-key path, what a key file tells
// of itself without its passphrase (keys ssh-keygen makes here) and the TCP
// port probe (against listeners of its own on 127.0.0.1).

#include "SSHPortProbe.h"
#include "SSHPrivateKeyFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString emptyPath = u"请选择本机上的 SSH 私钥文件。"_s;
const QString notAbsolute = u"请输入绝对路径、以 ~/ 开头的路径，或点「选择文件…」。"_s;
const QString publicKey = u"选中的是公钥（.pub）。请选择与它配对的私钥文件。"_s;
const QString unusable = u"找不到可读取的私钥文件。请检查路径和权限，或重新选择文件。"_s;

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("key");
}

// Runs the probe and waits for its one answer; fails on a second one.
std::optional<QString> probe(const QString &host, std::int64_t port, int *calls = nullptr)
{
    QObject context;
    int n = 0;
    std::optional<QString> answer;
    SSHPortProbe::problem(host, port, &context, [&](const std::optional<QString> &m) {
        answer = m;
        ++n;
    });
    if (!QTest::qWaitFor([&] { return n > 0; }, 10000))
        return u"no answer"_s;
    // The attempt lives under the context: once it is gone, nothing is left
    // that could answer again.
    if (!QTest::qWaitFor([&] { return context.children().isEmpty(); }, 10000))
        return u"attempt left over"_s;
    if (calls)
        *calls = n;
    return answer;
}

} // namespace

class ChecksTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keyFile_data();
    void keyFile();
    void keyFileWithoutReadPermission();
    void tildeExpansion();
    void keyProtection_data();
    void keyProtection();
    void portOutOfRange_data();
    void portOutOfRange();
    void openPortIsFine();
    void closedPortIsRefused();
    void silentPortTimesOut();
};

// These cases write key files into ~/.ssh: never into a real home, where
// ssh would then find a broken key for every login of the machine.
void ChecksTests::initTestCase()
{
    if (!QDir::homePath().startsWith(QDir::tempPath() + u'/'))
        QFAIL("run through tests/fixtures/isolated, which gives the test a home of its own");
}

void ChecksTests::keyFile_data()
{
    QTest::addColumn<QString>("setup"); // what to create under the home folder
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // empty: usable
    const QString home = QDir::homePath();
    QTest::newRow("blank") << QString() << u" \n\t "_s << emptyPath;
    QTest::newRow("relative") << QString() << u"id_ed25519"_s << notAbsolute;
    QTest::newRow("tilde expanded") << u"file:.ssh/id_ed25519"_s << u"~/.ssh/id_ed25519"_s << QString();
    QTest::newRow("trimmed") << u"file:.ssh/id_ed25519"_s << u"  ~/.ssh/id_ed25519\n"_s << QString();
    QTest::newRow("public key in capitals") << u"file:.ssh/id.PUB"_s << u"~/.ssh/id.PUB"_s << publicKey;
    QTest::newRow("public key missing") << QString() << u"/nowhere/id.pub"_s << publicKey;
    QTest::newRow("no extension") << u"file:keys/server"_s << home + u"/keys/server"_s << QString();
    QTest::newRow("missing") << QString() << home + u"/none"_s << unusable;
    QTest::newRow("folder") << u"dir:keys"_s << home + u"/keys"_s << unusable;
    QTest::newRow("link to a key") << u"link:real"_s << home + u"/link"_s << QString();
    QTest::newRow("dangling link") << u"dangling"_s << home + u"/link"_s << unusable;
}

void ChecksTests::keyFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString home = QDir::homePath();
    if (setup.startsWith(u"file:"))
        touch(home + u'/' + setup.mid(5));
    else if (setup.startsWith(u"dir:"))
        QDir().mkpath(home + u'/' + setup.mid(4));
    else if (setup == u"link:real") {
        touch(home + u"/real"_s);
        QFile::remove(home + u"/link"_s);
        QVERIFY(QFile::link(home + u"/real"_s, home + u"/link"_s));
    } else if (setup == u"dangling") {
        QFile::remove(home + u"/link"_s);
        QVERIFY(QFile::link(home + u"/gone"_s, home + u"/link"_s));
    }
    QCOMPARE(SSHPrivateKeyFile::validationError(path).value_or(QString()), expected);
}

void ChecksTests::keyFileWithoutReadPermission()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"id"_s);
    touch(path);
    QFile::setPermissions(path, {});
    // Root reads a mode-0000 file: the check runs as the test account.
    QM_AS_TEST_ACCOUNT(QStringList{dir.path()}, [&]() -> QString {
        const auto problem = SSHPrivateKeyFile::validationError(path);
        return problem == std::optional<QString>(unusable) ? QString()
                                                           : u"got: "_s + problem.value_or(u"no problem"_s);
    });
}

void ChecksTests::tildeExpansion()
{
    const QString home = QDir::homePath();
    QCOMPARE(SSHPrivateKeyFile::expandTilde(u"~"_s), home);
    QCOMPARE(SSHPrivateKeyFile::expandTilde(u"~/a"_s), home + u"/a"_s);
    QCOMPARE(SSHPrivateKeyFile::expandTilde(u"~root/k"_s), u"/root/k"_s);
    QCOMPARE(SSHPrivateKeyFile::expandTilde(u"~no-such-user-qm/k"_s), u"~no-such-user-qm/k"_s);
    QCOMPARE(SSHPrivateKeyFile::expandTilde(u"/a/~b"_s), u"/a/~b"_s);
}

void ChecksTests::keyProtection_data()
{
    QTest::addColumn<QStringList>("keygen"); // ssh-keygen's options besides -f; none: not a key
    QTest::addColumn<bool>("keepPublic");     // the .pub beside it stays
    QTest::addColumn<bool>("isKey");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("publicKnown");
    const QStringList plain{u"-t"_s, u"ed25519"_s, u"-N"_s, QString()};
    const QStringList locked{u"-t"_s, u"ed25519"_s, u"-N"_s, u"kp-secret"_s};
    const QStringList pem{u"-t"_s, u"ecdsa"_s, u"-m"_s, u"PEM"_s, u"-N"_s};
    const QStringList pkcs8{u"-t"_s, u"ecdsa"_s, u"-m"_s, u"PKCS8"_s, u"-N"_s};
    QTest::newRow("OpenSSH, no passphrase") << plain << false << true << false << true;
    QTest::newRow("OpenSSH, passphrase") << locked << false << true << true << true;
    QTest::newRow("OpenSSH, passphrase, .pub") << locked << true << true << true << true;
    QTest::newRow("PEM, no passphrase") << (pem + QStringList{QString()}) << false << true << false << false;
    QTest::newRow("PEM, passphrase") << (pem + QStringList{u"kp-secret"_s}) << false << true << true << false;
    QTest::newRow("PEM, passphrase, .pub") << (pem + QStringList{u"kp-secret"_s}) << true << true << true << true;
    QTest::newRow("PKCS#8, passphrase") << (pkcs8 + QStringList{u"kp-secret"_s}) << false << true << true << false;
    QTest::newRow("PKCS#8, no passphrase") << (pkcs8 + QStringList{QString()}) << false << true << false << false;
    QTest::newRow("not a key") << QStringList() << false << false << false << false;
}

void ChecksTests::keyProtection()
{
    QFETCH(QStringList, keygen);
    QFETCH(bool, keepPublic);
    QFETCH(bool, isKey);
    QFETCH(bool, encrypted);
    QFETCH(bool, publicKnown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString key = dir.filePath(u"id_test"_s);
    QByteArray publicBlob;
    if (keygen.isEmpty()) {
        touch(key);
    } else {
        QProcess make;
        make.start(u"/usr/bin/ssh-keygen"_s, QStringList{u"-q"_s, u"-f"_s, key} + keygen);
        QVERIFY(make.waitForFinished(20000) && make.exitCode() == 0);
        QFile pub(key + u".pub"_s);
        QVERIFY(pub.open(QIODevice::ReadOnly));
        publicBlob = QByteArray::fromBase64(pub.readAll().split(' ').value(1));
        pub.close();
        if (!keepPublic)
            QVERIFY(QFile::remove(key + u".pub"_s));
    }
    const auto protection = SSHPrivateKeyFile::protection(u"  "_s + key + u"\n"_s);
    QCOMPARE(protection.has_value(), isKey);
    if (!protection)
        return;
    QCOMPARE(protection->encrypted, encrypted);
    QCOMPARE(protection->publicKey, publicKnown ? publicBlob : QByteArray());
}

void ChecksTests::portOutOfRange_data()
{
    QTest::addColumn<qint64>("port");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-22);
    QTest::newRow("65536") << qint64(65536);
    QTest::newRow("huge") << (qint64(1) << 40);
}

void ChecksTests::portOutOfRange()
{
    QFETCH(qint64, port);
    // An unresolvable name shows that nothing is looked up or connected.
    QCOMPARE(probe(u"never.invalid"_s, port), u"端口无效，请填写 1～65535。"_s);
}

void ChecksTests::openPortIsFine()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int calls = 0;
    QCOMPARE(probe(u"127.0.0.1"_s, server.serverPort(), &calls), std::nullopt);
    QCOMPARE(calls, 1);
}

void ChecksTests::closedPortIsRefused()
{
    quint16 port = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    QElapsedTimer clock;
    clock.start();
    const auto answer = probe(u"127.0.0.1"_s, port);
    QVERIFY(answer);
    QVERIFY2(answer->startsWith(u"无法连接 127.0.0.1:"_s + QString::number(port) + u"（"_s), qPrintable(*answer));
    QVERIFY(answer->endsWith(u"）。请检查地址、网络及 SSH 服务端口。"_s));
    QVERIFY(clock.elapsed() < SSHPortProbe::timeLimitMilliseconds);
    QCOMPARE(probe(u"bad host;"_s, port)->isEmpty(), false); // the validator answers
    const auto v6 = probe(u"::1"_s, port);
    QVERIFY(v6);
    QVERIFY2(v6->startsWith(u"无法连接 [::1]:"_s + QString::number(port) + u"（"_s), qPrintable(*v6));
}

void ChecksTests::silentPortTimesOut()
{
    // A listener whose backlog is full: the kernel drops further SYNs, so
    // the probe hears nothing until its time limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(fd, 0) == 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 port = ntohs(address.sin_port);
    QList<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers << c;
    }
    // Linux reports a listener's accept queue in TCP_INFO: its length as
    // "unacked", its limit as "sacked"; past the limit it is full.
    const auto backlogFull = [fd] {
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_unacked > info.tcpi_sacked;
    };
    QTRY_VERIFY(backlogFull());
    int calls = 0;
    const auto answer = probe(u"127.0.0.1"_s, port, &calls);
    for (int c : fillers)
        ::close(c);
    ::close(fd);
    QCOMPARE(answer, u"连接 127.0.0.1:"_s + QString::number(port) + u" 超时，请检查网络或防火墙。"_s);
    QCOMPARE(calls, 1);
}

QTEST_MAIN(ChecksTests)
#include "ChecksTests.moc"
