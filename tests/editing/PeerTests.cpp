// The edit transport against the real loopback sshd: names read and written
// literally, the size and time stops with their sentences, busy refusal,
// cancellation, and never a "Quellmark-Edit-" folder left behind.

#include "EditingTestSupport.h"
#include "FileTransferTask.h"
#include "Files.h"
#include "FixtureHostKey.h"
#include "LoopbackRelay.h"
#include "OwnRuntimeFolder.h"
#include "RemoteEditTransport.h"
#include "RemoteFolder.h"
#include "TestSupport.h"
#include "TransferQueue.h"

#include <QtTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace EditingTestSupport;

namespace {
// Upper bound in milliseconds for waiting on one copy; a wait for several copies multiplies it.
constexpr int copyTimeout = 60000;
}

// The server is looked up once for the whole run, while each test gets a fresh remote folder from
// init() and is checked for leftovers by cleanup(). Since the server is on loopback, tests look at
// and change its files directly through m_remote, and use the transport only for what they are
// testing.
class PeerTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void literalNames_data();
    void literalNames();
    void emptyFileAndMissingFile();
    void notLosslessRemoteFile();
    void sizeStop();
    void overLargeSmallCopy();
    void timeStopAtThePasswordPrompt();
    void busyRefusalThenCancel();
    void cancelMidCopy();
    void interruptedSaveLeavesTheFile_data();
    void interruptedSaveLeavesTheFile();
    void cancelAfterScpEnded_data();
    void cancelAfterScpEnded();
    void saveKeepsTheFileItReplaces();
    void oneLoginPerSaveAndUpload_data();
    void oneLoginPerSaveAndUpload();

private:
    // The shared server with key login; tests that need a password prompt build their own profile.
    ServerProfile profile() const;
    RemoteEditResult<QString> readNow(RemoteEditTransport &transport, const QString &path);
    RemoteEditResult<void> uploadNow(RemoteEditTransport &transport, const QString &text, const QString &path);
    // A file of the given size that costs no disk.
    bool sparseFile(const QString &name, qint64 size);

    // Filled in by initTestCase() and then only read; tests that go through a relay change a copy
    // of it.
    TestSupport::Sshd m_sshd;
    // Replaced before each test and released after it, so file names can be used again from test
    // to test.
    std::unique_ptr<RemoteFolder> m_remote;
};

// The temporary folder is moved here, before a transport is made, so that cleanup() searches the
// folder the transports work in.
void PeerTests::initTestCase()
{
    const auto sshd = TestSupport::sharedSshd();
    QM_REQUIRE_PEER(sshd.has_value(), "the loopback sshd is not running (run the tests with scripts/test)");
    m_sshd = *sshd;
    QVERIFY(TestSupport::trustHostKey(m_sshd));
    QVERIFY(!useOwnTemporaryFolder().isEmpty());
}

void PeerTests::init()
{
    m_remote = std::make_unique<RemoteFolder>(m_sshd.user);
    QVERIFY(!m_remote->path().isEmpty());
}

// Qt Test calls this after a failed test too. The remote folder is released first, because a
// failing check returns at once and would skip whatever came after it.
void PeerTests::cleanup()
{
    m_remote.reset();
    QVERIFY2(editFolders().isEmpty(), qPrintable(editFolders().join(u' ')));
}

ServerProfile PeerTests::profile() const { return TestSupport::profileFor(m_sshd, true); }

// Makes one call look synchronous: the callback fills outcome while qWaitFor runs the event loop,
// which the copy needs to get on. A copy already running on the same transport advances meanwhile
// too. Running out of time is turned into an error, so callers have one kind of result to check.
RemoteEditResult<QString> PeerTests::readNow(RemoteEditTransport &transport, const QString &path)
{
    Outcome<QString> outcome;
    transport.read(profile(), std::nullopt, path, {}, recordInto(outcome));
    if (!QTest::qWaitFor([&] { return outcome.done; }, copyTimeout))
        return std::unexpected(RemoteEditError::message(u"did not finish"_s));
    return outcome.result;
}

// The same wait for an upload, whose result holds either nothing or an error.
RemoteEditResult<void> PeerTests::uploadNow(RemoteEditTransport &transport, const QString &text, const QString &path)
{
    Outcome<void> outcome;
    transport.upload(text, profile(), std::nullopt, path, {}, recordInto(outcome));
    if (!QTest::qWaitFor([&] { return outcome.done; }, copyTimeout))
        return std::unexpected(RemoteEditError::message(u"did not finish"_s));
    return outcome.result;
}

// A site enabled through a link to the real file, which other names share
// and which belongs to another account: the save changes the real file's
// text and nothing else about it.
void PeerTests::saveKeepsTheFileItReplaces()
{
    QVERIFY(QDir().mkpath(m_remote->filePath(u"sites-available"_s)));
    QVERIFY(QDir().mkpath(m_remote->filePath(u"sites-enabled"_s)));
    // mkpath made the folders for the account that runs the test, which need not be the one that
    // logs in.
    m_remote->own(m_remote->filePath(u"sites-available"_s));
    m_remote->own(m_remote->filePath(u"sites-enabled"_s));
    const QString real = m_remote->filePath(u"sites-available/site"_s);
    QVERIFY(m_remote->write(u"sites-available/site"_s, "old site\n"));
    // Another account's, and writable by the login's group.
    const passwd *account = ::getpwnam(m_sshd.user.toLocal8Bit().constData());
    // Null for an unknown account. The record is in storage that a later lookup may overwrite, so
    // it is used right away.
    QVERIFY(account);
    // Giving a file to user 0 takes root. A run without root goes on with the owner the file has,
    // which is why the later checks compare with the state before the save and not with fixed ids.
    QVERIFY(::chown(QFile::encodeName(real).constData(), 0, account->pw_gid) == 0 || ::geteuid() != 0);
    // Group write is what lets the login change the text when the file belongs to root.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0664) == 0);
    // A second name for the same file. A save that put a new file in place of the old one would
    // leave this name with the old text.
    QVERIFY(::link(QFile::encodeName(real).constData(),
                   QFile::encodeName(m_remote->filePath(u"site.backup-name"_s)).constData()) == 0);
    QVERIFY(m_remote->makeLink("sites-enabled/site", "../sites-available/site"));
    struct stat before{};
    // Taken after the owner, mode and second name are set, so it is the state that the save has to
    // keep.
    QVERIFY(::stat(QFile::encodeName(real).constData(), &before) == 0);

    RemoteEditTransport transport;
    const QString through = m_remote->filePath(u"sites-enabled/site"_s);
    const auto read = readNow(transport, through);
    QVERIFY(read);
    QCOMPARE(*read, u"old site\n"_s);
    const auto saved = uploadNow(transport, u"new site\n"_s, through);
    QVERIFY2(saved, qPrintable(saved ? QString() : saved.error().localizedDescription()));
    // Still a link: renaming a new file onto this path would have replaced the link itself.
    QVERIFY(QFileInfo(through).isSymLink());
    QCOMPARE(m_remote->read(u"sites-available/site"_s), QByteArray("new site\n"));
    QCOMPARE(m_remote->read(u"site.backup-name"_s), QByteArray("new site\n"));
    struct stat after{};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &after) == 0);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    // Both names still lead to one file; a newly made file would count 1.
    QCOMPARE(after.st_nlink, nlink_t(2));
    // Both folders are searched, the link's and the real file's, since a staging folder could have
    // been made beside either.
    for (const QString &folder : {u"sites-available"_s, u"sites-enabled"_s})
        QCOMPARE(QDir(m_remote->filePath(folder)).entryList({u".quellmark-*"_s}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
}

void PeerTests::oneLoginPerSaveAndUpload_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::newRow("key") << true;
    QTest::newRow("password") << false;
}

// Servers that limit new connections count logins: an editor save and an
// upload over a file each log in once, as the server's own log tells, and
// a queue of copies to one server logs in once for all of them. No shared
// login is left open after any of them. An upload takes two sessions on
// that login, scp's and the one that prepares and places its copy; a
// download takes scp's alone.
void PeerTests::oneLoginPerSaveAndUpload()
{
    QFETCH(bool, withKey);
    // The control sockets and the masters' logs live here, where no other
    // test's do.
    TestSupport::OwnRuntimeFolder runtime;
    QVERIFY(runtime.isValid());
    // A server of its own, so that its log holds no logins of other tests.
    TestSupport::OwnSshd own;
    // At this level the server logs every session it opens.
    QVERIFY(own.start(u"Match all\n  LogLevel DEBUG1\n"_s));
    const TestSupport::Sshd sshd = own.info();
    QVERIFY(TestSupport::trustHostKey(sshd));
    const ServerProfile server = TestSupport::profileFor(sshd, withKey);
    // With a key there is no password to hand over; otherwise the server's own is used.
    const std::optional<QString> password = withKey ? std::nullopt : std::optional(sshd.password);
    // "Accepted publickey for …", "Accepted password for …": one a login.
    const auto logged = [&sshd](const QString &pattern) {
        // With this option ^ matches at the start of each line and not only at the start of the
        // log.
        const QRegularExpression line(pattern, QRegularExpression::MultilineOption);
        QFile log(sshd.dir + u"/sshd.log"_s);
        // An unreadable log gives -1. If it fails both times the difference is 0, which still
        // misses the expected 1.
        return log.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(log.readAll()).count(line)) : -1;
    };
    const auto logins = [&logged] { return logged(u"^Accepted \\S+ for "_s); };
    const auto sessions = [&logged] { return logged(u"server_input_channel_open: ctype session "_s); };
    QVERIFY(m_remote->write(u"site.conf"_s, "old\n"));
    const QString path = m_remote->filePath(u"site.conf"_s);

    // The log only grows, so each part of the test notes the counts first and compares
    // differences.
    int before = logins();
    int sessionsBefore = sessions();
    RemoteEditTransport transport;
    Outcome<void> saved;
    transport.upload(u"new\n"_s, server, password, path, {}, recordInto(saved));
    QVERIFY(QTest::qWaitFor([&] { return saved.done; }, copyTimeout));
    QVERIFY2(saved.result, qPrintable(saved.result ? QString() : saved.result.error().localizedDescription()));
    QCOMPARE(m_remote->read(u"site.conf"_s), QByteArray("new\n"));
    QCOMPARE(logins() - before, 1);
    // One session for scp and one for preparing and placing the copy, both on the single login.
    QCOMPARE(sessions() - sessionsBefore, 2);

    QTemporaryDir local;
    QVERIFY(TestSupport::writeFile(local.filePath(u"site.conf"_s), "uploaded\n"));
    before = logins();
    sessionsBefore = sessions();
    FileTransferTask task;
    std::optional<FileTransferTask::Outcome> uploaded;
    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.localPaths = {local.filePath(u"site.conf"_s)};
    batch.remoteDestination = m_remote->path();
    // The callback sets the optional, so its having a value is also the sign that the batch has
    // ended.
    task.startBatch(server, password, batch, [&uploaded](const FileTransferTask::Outcome &o) { uploaded = o; });
    QVERIFY(QTest::qWaitFor([&] { return uploaded.has_value(); }, copyTimeout));
    QVERIFY2(uploaded->succeeded, qPrintable(uploaded->message.value_or(QString())));
    QCOMPARE(m_remote->read(u"site.conf"_s), QByteArray("uploaded\n"));
    QCOMPARE(logins() - before, 1);
    QCOMPARE(sessions() - sessionsBefore, 2);
    // Tried repeatedly, since the shared login may close a little after the result arrives.
    // Waiting here also keeps the queue below from finding a login left over from this upload,
    // which would spoil its count.
    QTRY_COMPARE(runtime.entries(), QStringList());

    // New files, one over a file, and a download between them.
    QVERIFY(TestSupport::writeFile(local.filePath(u"a.conf"_s), "a\n"));
    QVERIFY(TestSupport::writeFile(local.filePath(u"b.conf"_s), "b\n"));
    QVERIFY(m_remote->write(u"b.conf"_s, "old b\n"));
    QVERIFY(m_remote->write(u"served.conf"_s, "served\n"));
    // Takes source and destination in the same order for both directions and puts them in the
    // fields that the direction uses.
    const auto request = [&](TransferDirection direction, const QString &from, const QString &to) {
        TransferRequest r;
        r.server = server;
        r.password = password;
        r.direction = direction;
        (direction == TransferDirection::upload ? r.localPaths : r.remotePaths) = {from};
        (direction == TransferDirection::upload ? r.remoteDestination : r.localDestination) = to;
        return r;
    };
    before = logins();
    sessionsBefore = sessions();
    TransferQueue queue;
    // The uploads cover a folder as destination, a path where a file already exists, and a path
    // with a new name. The download stands between them, so the login has to outlast a change of
    // direction.
    queue.enqueue({request(TransferDirection::upload, local.filePath(u"a.conf"_s), m_remote->path()),
                   request(TransferDirection::download, m_remote->filePath(u"served.conf"_s), local.path()),
                   request(TransferDirection::upload, local.filePath(u"b.conf"_s), m_remote->filePath(u"b.conf"_s)),
                   request(TransferDirection::upload, local.filePath(u"site.conf"_s),
                           m_remote->filePath(u"again.conf"_s))});
    // Four copies, so four times the bound of one.
    QVERIFY(QTest::qWaitFor([&] { return !queue.isRunning(); }, 4 * copyTimeout));
    // Looked at one by one, so a failure shows the message of the copy that failed.
    for (const TransferQueueItem &item : queue.items())
        QVERIFY2(item.state == TransferQueueItemState::succeeded, qPrintable(item.message.value_or(QString())));
    QCOMPARE(m_remote->read(u"a.conf"_s), QByteArray("a\n"));
    QCOMPARE(m_remote->read(u"b.conf"_s), QByteArray("b\n"));
    QCOMPARE(m_remote->read(u"again.conf"_s), QByteArray("uploaded\n"));
    QCOMPARE(TestSupport::readFile(local.filePath(u"served.conf"_s)), QByteArray("served\n"));
    QCOMPARE(logins() - before, 1);
    // Three uploads with two sessions each and one download with one: 7.
    QCOMPARE(sessions() - sessionsBefore, 3 * 2 + 1);
    // Closed once the queue has nothing left for the server.
    QTRY_COMPARE(runtime.entries(), QStringList());
}

// Writes an empty file and lets truncate() stretch it. The added part is a hole that reads as zero
// bytes and takes no blocks on file systems with sparse files.
bool PeerTests::sparseFile(const QString &name, qint64 size)
{
    if (!m_remote->write(name, {}))
        return false;
    return ::truncate(QFile::encodeName(m_remote->filePath(name)).constData(), size) == 0;
}

void PeerTests::literalNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("trap");
    // The trap is what the name would match as a pattern or a shell word.
    QTest::newRow("brackets") << u"file[1].txt"_s << u"file1.txt"_s;
    // Split at the space by a shell, the name would begin with the word "with".
    QTest::newRow("space") << u"with space.txt"_s << u"with"_s;
    QTest::newRow("shell characters") << u"$(x);'\".txt"_s << u"x"_s;
    QTest::newRow("star and braces") << u"*{a,b}?.txt"_s << u"a.txt"_s;
}

void PeerTests::literalNames()
{
    QFETCH(QString, name);
    QFETCH(QString, trap);
    // CR LF, a lone CR, LF and U+2028 in one text, so that changing any kind of line end would
    // show. The literal is broken before "end" because a hex escape takes in every hex digit that
    // follows, and e is one.
    const QByteArray content = "第一行\r\nsecond line\rthird\n\xE2\x80\xA8" "end";
    QVERIFY(m_remote->write(name, content));
    // The trap exists on the server, so a name that is wrongly expanded meets a real file instead
    // of just failing.
    QVERIFY(m_remote->write(trap, "trap\n"));
    RemoteEditTransport transport;
    const auto read = readNow(transport, m_remote->filePath(name));
    QVERIFY2(read.has_value(), qPrintable(read.error().localizedDescription()));
    QCOMPARE(read->toUtf8(), content);

    // The added line brings CR LF at both ends, which the upload must write as they are.
    const QString edited = *read + u"\r\n添加的一行\r\n"_s;
    const auto uploaded = uploadNow(transport, edited, m_remote->filePath(name));
    QVERIFY2(uploaded.has_value(), qPrintable(uploaded.error().localizedDescription()));
    QCOMPARE(m_remote->read(name), edited.toUtf8());
    QCOMPARE(m_remote->read(trap), QByteArray("trap\n"));
    // Just the file and its trap: a third entry would mean that the upload went to another name.
    QCOMPARE(QDir(m_remote->path()).entryList(QDir::Files).size(), 2);
    QVERIFY(!transport.busy());
}

void PeerTests::emptyFileAndMissingFile()
{
    RemoteEditTransport transport;
    QVERIFY(m_remote->write(u"empty"_s, {}));
    // Equal only if the result holds a value: an empty file is a success with empty text, not an
    // error.
    QCOMPARE(readNow(transport, m_remote->filePath(u"empty"_s)), QString());
    const auto missing = readNow(transport, m_remote->filePath(u"missing"_s));
    QVERIFY(!missing.has_value());
    // Only the start is compared; the exit status and what follows it are left open.
    QVERIFY2(missing.error().localizedDescription().startsWith(u"传输失败，退出码 "_s),
             qPrintable(missing.error().localizedDescription()));
}

void PeerTests::notLosslessRemoteFile()
{
    RemoteEditTransport transport;
    // E9 is é in Latin-1. In UTF-8 it would have to begin a longer sequence, and the LF after it
    // cannot continue one, so decoding and encoding again would not give the same bytes back.
    QVERIFY(m_remote->write(u"latin1"_s, "caf\xE9\n"));
    QCOMPARE(readNow(transport, m_remote->filePath(u"latin1"_s)).error().localizedDescription(),
             u"只支持可无损读写的 UTF-8 文本文件。"_s);
}

void PeerTests::sizeStop()
{
    // 4 GiB, far past the limit, so the copy is still running when the stop comes. The cast comes
    // before the shift because the value does not fit in an int.
    QVERIFY(sparseFile(u"huge.log"_s, qint64(4) << 30));
    RemoteEditTransport transport;
    const auto result = readNow(transport, m_remote->filePath(u"huge.log"_s));
    QVERIFY(!result.has_value());
    // The reason, not scp's exit status 15.
    QCOMPARE(result.error().localizedDescription(), u"文件超过 2 MB，已停止。"_s);
    QVERIFY(!transport.busy());
}

void PeerTests::overLargeSmallCopy()
{
    // Either stopped by the watchdog or refused once copied: never opened.
    QVERIFY(m_remote->write(u"3mb.txt"_s, QByteArray(3 << 20, 'a')));
    RemoteEditTransport transport;
    const auto result = readNow(transport, m_remote->filePath(u"3mb.txt"_s));
    QVERIFY(!result.has_value());
    // Which sentence comes depends on whether the copy of 3145728 bytes ends before its size is
    // noticed, so both are accepted.
    const QStringList expected{u"文件超过 2 MB，已停止。"_s, u"只支持编辑 2 MB 以内的文本文件。"_s};
    QVERIFY2(expected.contains(result.error().localizedDescription()), qPrintable(result.error().localizedDescription()));
}

void PeerTests::timeStopAtThePasswordPrompt()
{
    // A wrong password: the server holds the login for its failure delay
    // (seconds), and the copy is still running when the limit comes.
    QVERIFY(m_remote->write(u"a.txt"_s, "a"));
    // False chooses password login, so that the wrong password is really tried.
    const ServerProfile p = TestSupport::profileFor(m_sshd, false);
    RemoteEditTransport transport;
    transport.setTimeLimit(std::chrono::milliseconds(1000));
    Outcome<QString> outcome;
    QElapsedTimer clock;
    clock.start();
    transport.read(p, u"wrong"_s, m_remote->filePath(u"a.txt"_s), {}, recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, copyTimeout);
    QCOMPARE(outcome.result.error().localizedDescription(), u"文件传输超时，请检查连接后重试。"_s);
    // The clock starts before the call, so a shorter time would mean that something other than the
    // limit ended the copy.
    QVERIFY(clock.elapsed() >= 1000);
}

void PeerTests::busyRefusalThenCancel()
{
    // Large enough to keep the first read running while the two calls after it are refused.
    QVERIFY(sparseFile(u"huge.log"_s, qint64(4) << 30));
    QVERIFY(m_remote->write(u"small.txt"_s, "small"));
    RemoteEditTransport transport;
    Outcome<QString> running;
    transport.read(profile(), std::nullopt, m_remote->filePath(u"huge.log"_s), {}, recordInto(running));
    // The refusal comes through the callback like any other result, so readNow() can be used for
    // it.
    const auto refused = readNow(transport, m_remote->filePath(u"small.txt"_s));
    QCOMPARE(refused.error().localizedDescription(), u"另一个编辑传输正在进行。"_s);
    // Refusing a call must not clear the state of the copy that is running.
    QVERIFY(transport.busy());
    const auto refusedUpload = uploadNow(transport, u"x"_s, m_remote->filePath(u"small.txt"_s));
    QCOMPARE(refusedUpload.error().localizedDescription(), u"另一个编辑传输正在进行。"_s);
    // The refused upload left the file alone.
    QCOMPARE(m_remote->read(u"small.txt"_s), QByteArray("small"));
    QTRY_VERIFY_WITH_TIMEOUT(running.done, copyTimeout);
    // The first read ends for its own reason, untouched by the two refusals.
    QCOMPARE(running.result.error().localizedDescription(), u"文件超过 2 MB，已停止。"_s);
    // Ready for the next call.
    QCOMPARE(readNow(transport, m_remote->filePath(u"small.txt"_s)), u"small"_s);
}

void PeerTests::cancelMidCopy()
{
    QVERIFY(m_remote->write(u"a.txt"_s, "a"));
    // A wrong password again: the copy is surely still running when
    // cancelled, inside the server's failure delay. A relay that holds
    // nothing back shows when the server has answered.
    LoopbackRelay relay(quint16(m_sshd.port), 64 * 1024 * 1024);
    TestSupport::Sshd relayed = m_sshd;
    relayed.port = relay.port();
    // Known host keys are kept by host and port, so the server's key has to be trusted for the
    // relay's port as well.
    QVERIFY(TestSupport::trustHostKey(relayed));
    ServerProfile p = TestSupport::profileFor(m_sshd, false);
    p.port = relay.port();
    RemoteEditTransport transport;
    CancellationToken token;
    Outcome<QString> outcome;
    transport.read(p, u"wrong"_s, m_remote->filePath(u"a.txt"_s), token, recordInto(outcome));
    // Once bytes have passed, the connection stands, so the cancel meets a login in progress and
    // not a copy that is just starting.
    QTRY_VERIFY_WITH_TIMEOUT(relay.bytesRelayed() > 0, copyTimeout);
    QVERIFY(transport.busy());
    token.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, copyTimeout);
    // A cancel through the caller's token comes back marked as a cancellation, so the caller can
    // tell it from a failure.
    QVERIFY(outcome.result.error().cancelled);
    QVERIFY(!transport.busy());

    // The file manager closing: the transport's own cancel names itself.
    Outcome<void> upload;
    // The relay's count goes on from the first connection, so the second wait needs this value to
    // see new traffic.
    const qint64 relayedBefore = relay.bytesRelayed();
    transport.upload(u"new"_s, p, u"wrong"_s, m_remote->filePath(u"a.txt"_s), {}, recordInto(upload));
    QTRY_VERIFY_WITH_TIMEOUT(relay.bytesRelayed() > relayedBefore, copyTimeout);
    transport.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(upload.done, copyTimeout);
    QCOMPARE(upload.result.error().localizedDescription(), u"编辑传输已取消。"_s);
    QCOMPARE(m_remote->read(u"a.txt"_s), QByteArray("a"));
}

void PeerTests::interruptedSaveLeavesTheFile_data()
{
    QTest::addColumn<bool>("cut"); // else the time limit stops it
    QTest::newRow("time limit") << false;
    QTest::newRow("connection cut") << true;
}

// A save slowed by a relay is stopped half-way: the server's file keeps its
// old bytes and mode, and no staging folder stays beside it.
void PeerTests::interruptedSaveLeavesTheFile()
{
    QFETCH(bool, cut);
    const QByteArray original = "original line\n";
    QVERIFY(m_remote->write(u"conf.txt"_s, original));
    // Mode 0640: read and write for the owner (0600) and read for the group (0040). The end of the
    // test expects exactly this.
    QVERIFY(QFile::setPermissions(m_remote->filePath(u"conf.txt"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                        | QFileDevice::ReadGroup));
    LoopbackRelay relay(quint16(m_sshd.port), 64 * 1024);
    TestSupport::Sshd relayed = m_sshd;
    relayed.port = relay.port();
    QVERIFY(TestSupport::trustHostKey(relayed));
    ServerProfile p = profile();
    p.port = relay.port();
    RemoteEditTransport transport;
    if (!cut)
        transport.setTimeLimit(std::chrono::milliseconds(4000));
    // 1945600 characters of one byte each: below the 2 MB limit, so size is no reason to refuse
    // it, yet long enough to be caught half-way on the slow relay.
    const QString draft = QString(1900 * 1024, u'x');
    Outcome<void> outcome;
    transport.upload(draft, p, std::nullopt, m_remote->filePath(u"conf.txt"_s), {}, recordInto(outcome));
    // The size of the partly written copy, or -1 without a staging folder. A folder whose file is
    // not there yet gives 0, as QFileInfo does for a missing file.
    const auto staged = [&] {
        const QStringList staging = QDir(m_remote->path()).entryList({u".quellmark-*"_s}, QDir::Dirs | QDir::Hidden);
        return staging.isEmpty() ? -1 : QFileInfo(m_remote->path() + u'/' + staging.first() + u"/conf.txt"_s).size();
    };
    if (cut) {
        // Waits until part of the text has arrived, so the cut falls in the middle of the copy and
        // not before it.
        QTRY_VERIFY_WITH_TIMEOUT(staged() > 0, copyTimeout);
        relay.cut();
    }
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, copyTimeout);
    QVERIFY(!outcome.result.has_value());
    // Only the time limit has a fixed sentence; for the cut it is enough that the save reports an
    // error.
    if (!cut)
        QCOMPARE(outcome.result.error().localizedDescription(), u"文件传输超时，请检查连接后重试。"_s);
    QCOMPARE(m_remote->read(u"conf.txt"_s), original);
    struct stat info{};
    QVERIFY(::stat(QFile::encodeName(m_remote->filePath(u"conf.txt"_s)).constData(), &info) == 0);
    // The mask drops the file type from st_mode and leaves the permission bits.
    QCOMPARE(info.st_mode & 07777, 0640u);
    // Tried repeatedly, because the server's side may clear up only after the client has its
    // result. Hidden names are listed too, or a staging folder would go unseen.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(m_remote->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                              QStringList{u"conf.txt"_s}, copyTimeout);
}

// An empty failure text means that the read has to succeed.
void PeerTests::cancelAfterScpEnded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    QTest::newRow("finished") << u"a.txt"_s << QString();
    QTest::newRow("failed on its own") << u"missing.txt"_s << u"传输失败，退出码 1"_s;
}

// The file manager closes in the moment between scp's end and the event
// loop taking it in: what scp did stands.
void PeerTests::cancelAfterScpEnded()
{
    QFETCH(QString, name);
    QFETCH(QString, failure);
    QVERIFY(m_remote->write(u"a.txt"_s, "a"));
    RemoteEditTransport transport;
    Outcome<QString> outcome;
    // From here to the cancel no event loop may run: it would let Qt collect the ended process,
    // and the moment under test would be gone.
    transport.read(profile(), std::nullopt, m_remote->filePath(name), {}, recordInto(outcome));
    // Without the event loop: scp ends and stays a zombie, nobody has
    // taken its end in yet.
    const auto scpEnded = [] {
        const QString self = QString::number(::getpid());
        for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile stat(u"/proc/"_s + pid + u"/stat"_s);
            // Folders in /proc that are no processes have no such file, and a process may vanish
            // after the listing; both are passed over.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The line reads "4711 (scp) Z 4700 …". The name in brackets may itself hold spaces or
            // brackets, so the split starts two characters after the last bracket: field 0 is then
            // the state, Z, and field 1 the parent, 4700.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            // State Z is a process that has ended but has not been waited for. The parent must be
            // this program, so an scp of another test does not count.
            if (fields.size() > 1 && fields[1] == self.toLatin1() && fields[0] == "Z" && text.contains("(scp)"))
                return true;
        }
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    // Sleeps with usleep() and not with a Qt wait, which would process events.
    while (!scpEnded() && clock.elapsed() < copyTimeout)
        ::usleep(20'000);
    QVERIFY(scpEnded());
    // scp has ended, but with no event processed the result cannot have been delivered yet.
    QVERIFY(!outcome.done);
    transport.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, copyTimeout);
    // The cancel came after scp's end, so the result has to be scp's own: the text it read or its
    // exit status, and not a cancellation.
    if (failure.isEmpty())
        QCOMPARE(outcome.result, u"a"_s);
    else // the first line; scp's own follow
        QCOMPARE(outcome.result.error().localizedDescription().section(u'\n', 0, 0), failure);
}

QTEST_GUILESS_MAIN(PeerTests)
#include "PeerTests.moc"
