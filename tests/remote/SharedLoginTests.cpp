// SharedLogin without a server: which batches a login serves, its socket
// path and its log. Its master at work is tst_transfers_peer's.

#include "OwnRuntimeFolder.h"
#include "SharedLogin.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Role = SSHArguments::SharedLoginRole;

class SharedLoginTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameServerRule_data();
    void sameServerRule();
    void openKeepsOneLoginUntilClosed();
    void logIsReadOnceAndHasNoName();
    void runtimePathTooLongLeavesItClosed();
};

namespace {

const QUuid server = QUuid::fromString(u"{00000000-0000-0000-0000-00000000000a}"_s);
const QStringList arguments{u"-p"_s, u"22"_s, u"--"_s, u"ops@127.0.0.1"_s};

} // namespace

void SharedLoginTests::sameServerRule_data()
{
    QTest::addColumn<QUuid>("next");
    QTest::addColumn<std::optional<QStringList>>("nextArguments");
    QTest::addColumn<bool>("kept");
    QTest::newRow("same server, same options") << server << std::optional(arguments) << true;
    QTest::newRow("another server")
        << QUuid::fromString(u"{00000000-0000-0000-0000-00000000000b}"_s) << std::optional(arguments) << false;
    QTest::newRow("same server, other options")
        << server << std::optional(QStringList{u"-p"_s, u"2222"_s, u"--"_s, u"ops@127.0.0.1"_s}) << false;
    QTest::newRow("profile with no ssh arguments") << server << std::optional<QStringList>() << false;
}

// A batch speaks through the login only when it is for the same profile
// with the same ssh options.
void SharedLoginTests::sameServerRule()
{
    QFETCH(QUuid, next);
    QFETCH(std::optional<QStringList>, nextArguments);
    QFETCH(bool, kept);
    TestSupport::OwnRuntimeFolder runtime;
    QVERIFY(runtime.isValid());
    SharedLogin login;
    login.open(server, arguments);
    QVERIFY(login.isOpen());
    const QStringList before = login.options(Role::client);
    login.keepOnlyFor(next, nextArguments);
    QCOMPARE(login.isOpen(), kept);
    QCOMPARE(login.options(Role::client), kept ? before : QStringList());
    QCOMPARE(login.logPath().isEmpty(), !kept);
}

void SharedLoginTests::openKeepsOneLoginUntilClosed()
{
    TestSupport::OwnRuntimeFolder runtime;
    QVERIFY(runtime.isValid());
    SharedLogin login;
    QCOMPARE(login.options(Role::masterOrClient), QStringList());
    login.open(server, arguments);
    const QStringList first = login.options(Role::masterOrClient);
    QCOMPARE(first.value(1).section(u'/', 0, -2), u"ControlPath="_s + runtime.path());
    QVERIFY(first.value(1).section(u'/', -1).contains(QRegularExpression(u"^qm-[0-9a-f]{16}$"_s)));
    // Open already, whatever for: the same socket.
    login.open(QUuid::createUuid(), {});
    QCOMPARE(login.options(Role::masterOrClient), first);
    login.close();
    QVERIFY(!login.isOpen());
    login.open(server, arguments);
    QVERIFY(login.isOpen());
    QVERIFY(login.options(Role::masterOrClient) != first);
}

// The master writes through our descriptor; each line is read once, and
// nothing in the runtime folder bears its name.
void SharedLoginTests::logIsReadOnceAndHasNoName()
{
    TestSupport::OwnRuntimeFolder runtime;
    QVERIFY(runtime.isValid());
    SharedLogin login;
    login.open(server, arguments);
    const QString path = login.logPath();
    QVERIFY(path.startsWith(u"/proc/%1/fd/"_s.arg(::getpid())));
    QCOMPARE(runtime.entries(), QStringList());
    const auto append = [&path](const QByteArray &text) {
        QFile writer(path);
        return writer.open(QIODevice::Append) && writer.write(text) == text.size();
    };
    QVERIFY(append("debug1: before the batch\n"));
    login.markLogRead();
    QCOMPARE(login.loggedSinceRead(), QString());
    QVERIFY(append("Connection to 127.0.0.1 closed by remote host.\n"));
    QCOMPARE(login.loggedSinceRead(), u"Connection to 127.0.0.1 closed by remote host.\n"_s);
    QCOMPARE(login.loggedSinceRead(), QString());
    login.close();
    QCOMPARE(login.logPath(), QString());
    QCOMPARE(login.loggedSinceRead(), QString());
}

// ssh could not make a socket there: every run logs in itself.
void SharedLoginTests::runtimePathTooLongLeavesItClosed()
{
    TestSupport::OwnRuntimeFolder runtime;
    QVERIFY(runtime.isValid());
    const QString deep = runtime.path() + u'/' + QString(SharedLogin::controlPathLimit, u'd');
    QVERIFY(QDir().mkdir(deep));
    QVERIFY(QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    SharedLogin login;
    login.open(server, arguments);
    qputenv("XDG_RUNTIME_DIR", old);
    QVERIFY(!login.isOpen());
    QCOMPARE(login.options(Role::masterOrClient), QStringList());
    QCOMPARE(login.logPath(), QString());
}

QTEST_GUILESS_MAIN(SharedLoginTests)
#include "SharedLoginTests.moc"
