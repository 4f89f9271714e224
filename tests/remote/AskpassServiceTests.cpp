// The application's askpass socket: a private socket in the runtime folder
// that answers nobody but our own uid. Another account that could reach it
// (here the test account, given the right to pass any file permission, so
// that only the socket's own check stands in its way) gets no reply at
// all; we get a refusal, since no run of ours asked. A socket that a
// killed application left behind goes when the next one starts. A look
// that finds no fit runtime folder says why, and the next one tries again.

#include "AskpassService.h"
#include "FallbackRuntimeFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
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
    void failedLookSaysWhyAndIsTriedAgain_data();
    void failedLookSaysWhyAndIsTriedAgain();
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

enum class UnfitFolder { anotherUsers, othersMayEnter, pathTooLong };
Q_DECLARE_METATYPE(UnfitFolder)

// Qt takes $XDG_RUNTIME_DIR, else (or when that is unfit) "runtime-USER"
// in the temporary folder: here both are the test's own.
void AskpassServiceTests::failedLookSaysWhyAndIsTriedAgain_data()
{
    QTest::addColumn<UnfitFolder>("unfit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("made by another user") << UnfitFolder::anotherUsers << u"属于另一个用户"_s;
    QTest::newRow("others may enter") << UnfitFolder::othersMayEnter << u"其他用户也能进入（权限 0755）"_s;
    QTest::newRow("socket path too long") << UnfitFolder::pathTooLong << u"的路径太长，放不下套接字"_s;
}

void AskpassServiceTests::failedLookSaysWhyAndIsTriedAgain()
{
    QFETCH(UnfitFolder, unfit);
    QFETCH(QString, reason);
    const passwd *account = getpwnam("qmtest");
    if (unfit == UnfitFolder::anotherUsers && (::geteuid() != 0 || !account))
        QSKIP("needs root and the test account qmtest (tests/fixtures/account)");
    // Every look here is a first one; the next tests make the service again
    // in the real runtime folder.
    delete AskpassService::instance();
    TestSupport::FallbackRuntimeFolder runtimeFolder;
    QVERIFY(runtimeFolder.isValid());
    const auto again = qScopeGuard([] { delete AskpassService::instance(); });
    const QString fallback = runtimeFolder.path();
    QString folder = fallback;
    QVERIFY(QDir().mkdir(fallback));
    const QByteArray encoded = QFile::encodeName(fallback);
    switch (unfit) {
    case UnfitFolder::anotherUsers:
        QCOMPARE(::chmod(encoded.constData(), 0700), 0);
        QCOMPARE(::chown(encoded.constData(), account->pw_uid, account->pw_gid), 0);
        break;
    case UnfitFolder::othersMayEnter:
        QCOMPARE(::chmod(encoded.constData(), 0755), 0);
        break;
    case UnfitFolder::pathTooLong:
        folder = runtimeFolder.temporaryPath() + u'/' + QString(100, u'r');
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        break;
    }
    const auto failed = AskpassService::obtain();
    QVERIFY(!failed);
    QVERIFY2(failed.error().contains(folder) && failed.error().contains(reason), qPrintable(failed.error()));
    QVERIFY(!AskpassService::instance());

    // Mended: the very next look makes the service.
    QCOMPARE(::chown(encoded.constData(), ::geteuid(), ::getegid()), 0);
    QCOMPARE(::chmod(encoded.constData(), 0700), 0);
    qunsetenv("XDG_RUNTIME_DIR");
    const auto made = AskpassService::obtain();
    QVERIFY2(made, qPrintable(made ? QString() : made.error()));
    QCOMPARE(QFileInfo((*made)->socketPath()).absolutePath(), fallback);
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
