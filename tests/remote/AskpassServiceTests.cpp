// The application's askpass socket: a private socket in the runtime folder
// that answers nobody but our own uid. Another account that could reach it
// (here the test account, given the right to pass any file permission, so
// that only the socket's own check stands in its way) gets no reply at
// all; we get a refusal, since no run of ours asked. A socket that a
// killed application left behind goes when the next one starts.

#include "AskpassService.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <pwd.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class AskpassServiceTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First: the service starts here.
    void deadSocketLeftByAKillIsRemoved();
    void socketIsPrivate();
    void refusesAnotherUid_data();
    void refusesAnotherUid();
};

namespace {

// What nc, run as prefix says, got back for a question.
QByteArray replyTo(const QStringList &prefix, const QString &socket)
{
    QProcess client;
    const QStringList command = prefix + QStringList{u"/usr/bin/nc"_s, u"-N"_s, u"-U"_s, socket};
    client.start(command.first(), command.mid(1));
    client.write("qmtest@127.0.0.1's password: ");
    client.closeWriteChannel();
    QSignalSpy finished(&client, &QProcess::finished);
    if (!finished.wait(10000))
        return "(no end)";
    // nc reached the socket (it fails to connect otherwise), and this is
    // all the socket said.
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return "(not connected) " + client.readAllStandardError();
    return client.readAllStandardOutput();
}

} // namespace

void AskpassServiceTests::deadSocketLeftByAKillIsRemoved()
{
    const QString dead = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/qm-askpass-deadbeef0000"_s;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(dead);
    QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd); // as a killed application leaves it
    QVERIFY(QFileInfo::exists(dead));
    QVERIFY(AskpassService::instance());
    QVERIFY(!QFileInfo::exists(dead));
}

void AskpassServiceTests::socketIsPrivate()
{
    AskpassService *service = AskpassService::instance();
    QVERIFY2(service, "no askpass service (is QuellmarkAskpass beside the test?)");
    struct stat info{};
    QCOMPARE(::lstat(QFile::encodeName(service->socketPath()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_uid, ::geteuid());
    QCOMPARE(info.st_mode & 077, 0u);
    QCOMPARE(QFileInfo(service->socketPath()).absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    const QStringList environment = service->environment(QStringList{u"SSH_ASKPASS=/usr/bin/other"_s});
    QVERIFY(environment.contains(u"SSH_ASKPASS="_s + AskpassService::programPath()));
    QVERIFY(environment.contains(u"SSH_ASKPASS_REQUIRE=force"_s));
    QVERIFY(!environment.contains(u"SSH_ASKPASS=/usr/bin/other"_s));
}

void AskpassServiceTests::refusesAnotherUid_data()
{
    QTest::addColumn<QStringList>("prefix");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("our uid") << QStringList() << QByteArray("N");
    QTest::newRow("the test account, past file permissions")
        << QStringList{u"/usr/bin/setpriv"_s, u"--reuid=qmtest"_s, u"--regid=qmtest"_s, u"--clear-groups"_s,
                       u"--inh-caps=+dac_override"_s, u"--ambient-caps=+dac_override"_s}
        << QByteArray();
}

void AskpassServiceTests::refusesAnotherUid()
{
    QFETCH(QStringList, prefix);
    if (!prefix.isEmpty() && (::geteuid() != 0 || !getpwnam("qmtest")))
        QSKIP("needs root and the test account qmtest (tests/fixtures/account)");
    AskpassService *service = AskpassService::instance();
    QVERIFY(service);
    QTEST(replyTo(prefix, service->socketPath()), "reply");
}

QTEST_GUILESS_MAIN(AskpassServiceTests)
#include "AskpassServiceTests.moc"
