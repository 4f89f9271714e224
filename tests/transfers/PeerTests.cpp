// Transfers against the real loopback sshd. The fixture's host key is
// trusted through HostKeyStore first, so scp checks it strictly against our
// known_hosts. The server is this machine: the test reads and writes the
// "remote" folders directly to check what scp did there.

#include "BackgroundClient.h"
#include "ChildProcesses.h"
#include "ElidingLabel.h"
#include "Files.h"
#include "FileTransferTask.h"
#include "FixtureHostKey.h"
#include "HostKeyStore.h"
#include "LoopbackRelay.h"
#include "OwnRuntimeFolder.h"
#include "RemoteFolder.h"
#include "ScpCommand.h"
#include "ShownText.h"
#include "TestSupport.h"
#include "TransferQueue.h"
#include "TransferQueueBar.h"
#include "TransferQueueList.h"

#include <QDirIterator>
#include <QLabel>
#include <QLocalServer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <QCryptographicHash>
#include <pwd.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using TestSupport::writeFile;
using TestSupport::readFile;

namespace {

constexpr int batchTimeout = 60000;

// Every file under root, relative path -> content.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Names a shell would act on. Copied literally, they run nothing.
const QStringList hostileNames{u"with space.txt"_s,  u"it's \"quoted\".txt"_s, u"$(touch qm-pwned-a).txt"_s,
                               u"a;touch qm-pwned-b"_s, u"*"_s,                 u"[1].txt"_s,
                               u"`touch qm-pwned-c`"_s, u"数据 报告.txt"_s};

// What a path is, deep: kind, permission bits, content digest or link
// target, and the same for a folder's entries. Two equal states mean a
// copy left the place exactly as it was.
QString stateOf(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return u"nothing"_s;
    const QString mode = QString::number(info.st_mode & 07777, 8);
    if (S_ISLNK(info.st_mode))
        return u"link->"_s + QFile::symLinkTarget(path);
    if (S_ISDIR(info.st_mode)) {
        QStringList entries;
        for (const QString &name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                        | QDir::NoDotAndDotDot, QDir::Name))
            entries << name + u'=' + stateOf(path + u'/' + name);
        return u"dir "_s + mode + u" {"_s + entries.join(u", "_s) + u'}';
    }
    return u"file "_s + mode + u' '
         + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex().left(12));
}

// Entries a copy stages under; none may stay behind.
QStringList stagingLeftIn(const QString &folder)
{
    return QDir(folder).entryList({u".quellmark-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Bytes already written into a staging folder in `folder`.
qint64 stagedBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QString &staging : stagingLeftIn(folder)) {
        QDirIterator it(folder + u'/' + staging, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // The copy's bytes, not the placing's own marker.
            const QFileInfo file(it.next());
            if (!file.fileName().startsWith(u".quellmark-"_s))
                total += file.size();
        }
    }
    return total;
}

int modeOf(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The "remote" side belongs to the test account, as if it had made it.
bool giveToAccount(const QString &root, const QString &user)
{
    const passwd *account = ::getpwnam(user.toLocal8Bit().constData());
    if (!account)
        return false;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), account->pw_uid, account->pw_gid) != 0)
            return false;
    }
    return true;
}

QByteArray patterned(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7919) % 251);
    return bytes;
}

struct Outcome {
    bool finished = false;
    bool success = false;
    std::optional<QString> message;
};

} // namespace

class PeerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hostileNamesUpAndDown();
    void foldersRecursive();
    void progressFromTheMeterBeforeExit();
    void uploadProgressKeepsUpWithWhatArrived();
    void cancelLargeTransferThenNext();
    void passwordAnsweredOnce();
    void wrongPassword();
    void refusedKeyGetsHint();
    void queueInOrderWithRetryAndClear();
    void downloadThatLosesItsLinkSaysHow_data();
    void downloadThatLosesItsLinkSaysHow();
    void interruptedCopyLeavesTargetAsItWas_data();
    void interruptedCopyLeavesTargetAsItWas();
    void finishedCopyTakesTheRealName_data();
    void finishedCopyTakesTheRealName();
    void folderCopyNamesWhatItLeftOut_data();
    void folderCopyNamesWhatItLeftOut();
    void failureKeepsScpsReason();
    void cancelWhilePlacingSaysSoAndEndsAsPlaced();
    void cancelAsTheCopyEndsFollowsTheOutcome();
    void fullDiskSaysSo_data();
    void fullDiskSaysSo();
    void unreadableUploadShowsWhy();
    void keptLoginThatDiedLogsInAgain_data();
    void keptLoginThatDiedLogsInAgain();
    // Last: it ends the application's event loop.
    void sharedLoginEndsWithTheApplication();

private:
    ServerProfile keyProfile() const { return TestSupport::profileFor(m_sshd, true); }
    ServerProfile passwordProfile() const { return TestSupport::profileFor(m_sshd, false); }
    Outcome runTask(FileTransferTask &task, const TransferRequest &request);
    TransferRequest upload(const QStringList &sources, const QString &target, bool recursive = false) const;
    TransferRequest download(const QStringList &sources, const QString &target, bool recursive = false) const;
    // The request through `relay`, the host key trusted on its port too.
    std::optional<TransferRequest> throughRelay(TransferRequest request, const LoopbackRelay &relay) const;
    bool nothingRan() const;

    TestSupport::Sshd m_sshd;
};

void PeerTests::initTestCase()
{
    QM_REQUIRE_TRUSTED_SSHD(m_sshd);
    QVERIFY(HostKeyStore::hasTrustedKey(keyProfile()));
}

TransferRequest PeerTests::upload(const QStringList &sources, const QString &target, bool recursive) const
{
    TransferRequest r;
    r.server = keyProfile();
    r.direction = TransferDirection::upload;
    r.localPaths = sources;
    r.remoteDestination = target;
    r.recursive = recursive;
    return r;
}

TransferRequest PeerTests::download(const QStringList &sources, const QString &target, bool recursive) const
{
    TransferRequest r;
    r.server = keyProfile();
    r.direction = TransferDirection::download;
    r.remotePaths = sources;
    r.localDestination = target;
    r.recursive = recursive;
    return r;
}

std::optional<TransferRequest> PeerTests::throughRelay(TransferRequest request, const LoopbackRelay &relay) const
{
    TestSupport::Sshd relayed = m_sshd;
    relayed.port = relay.port();
    if (!TestSupport::trustHostKey(relayed))
        return std::nullopt;
    request.server.port = relay.port();
    return request;
}

Outcome PeerTests::runTask(FileTransferTask &task, const TransferRequest &r)
{
    Outcome outcome;
    const ScpCommand::Batch batch{r.direction, r.localPaths, r.remotePaths, r.localDestination, r.remoteDestination,
                                  r.recursive};
    task.startBatch(r.server, r.password, batch, [&outcome](const FileTransferTask::Outcome &ended) {
        outcome = {true, ended.succeeded, ended.message};
    });
    if (!QTest::qWaitFor([&] { return outcome.finished; }, batchTimeout))
        task.cancel(); // the caller sees outcome.finished false
    return outcome;
}

bool PeerTests::nothingRan() const
{
    const passwd *account = ::getpwnam(m_sshd.user.toLocal8Bit().constData());
    const QStringList places{account ? QFile::decodeName(account->pw_dir) : QString(), QDir::currentPath(),
                             QDir::tempPath()};
    for (const QString &place : places) {
        if (!QDir(place).entryList({u"qm-pwned-*"_s}, QDir::AllEntries).isEmpty())
            return false;
    }
    return true;
}

void PeerTests::hostileNamesUpAndDown()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QVERIFY(local.isValid() && !remote.path().isEmpty());
    QStringList sources;
    QMap<QString, QByteArray> expected;
    for (const QString &name : hostileNames) {
        const QByteArray content = u"content of %1\n"_s.arg(name).toUtf8();
        QVERIFY(writeFile(local.filePath(name), content));
        sources << local.filePath(name);
        expected.insert(name, content);
    }
    FileTransferTask task;
    Outcome up = runTask(task, upload(sources, remote.path()));
    QVERIFY2(up.success, qPrintable(up.message.value_or(u"did not finish"_s)));
    QCOMPARE(tree(remote.path()), expected);

    // A file the patterns "[1].txt" and "*" would also match: the queue's
    // escaping makes scp copy only the named files.
    QVERIFY(writeFile(remote.filePath(u"1.txt"_s), "trap\n"));
    remote.own(remote.filePath(u"1.txt"_s));
    QStringList remoteSources;
    for (const QString &name : hostileNames)
        remoteSources << remote.filePath(name);
    QTemporaryDir back;
    TransferQueue queue;
    queue.enqueue({download(remoteSources, back.path())});
    QCOMPARE(queue.items().first().request.title(), u"8 个项目"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    const TransferQueueItem item = queue.items().first();
    QVERIFY2(item.state == TransferQueueItemState::succeeded, qPrintable(item.message.value_or(QString())));
    QCOMPARE(tree(back.path()), expected);
    QVERIFY(nothingRan());
}

void PeerTests::foldersRecursive()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString top = local.filePath(u"site 数据"_s);
    QVERIFY(QDir().mkpath(top + u"/sub/deeper"_s));
    QVERIFY(writeFile(top + u"/index.html"_s, "<h1>x</h1>\n"));
    QVERIFY(writeFile(top + u"/sub/it's.txt"_s, "quote\n"));
    QVERIFY(writeFile(top + u"/sub/deeper/[a].bin"_s, QByteArray(70000, '\x7f')));
    QVERIFY(writeFile(top + u"/.hidden"_s, "dot\n"));

    TransferQueue queue;
    queue.enqueue({upload({top}, remote.path(), true)});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    QCOMPARE(queue.items().first().state, TransferQueueItemState::succeeded);
    QCOMPARE(tree(remote.filePath(u"site 数据"_s)), tree(top));

    QTemporaryDir back;
    queue.enqueue({download({remote.filePath(u"site 数据"_s)}, back.path(), true)});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    QCOMPARE(queue.items().last().state, TransferQueueItemState::succeeded);
    QCOMPARE(queue.finishedCount(), 2);
    QCOMPARE(tree(back.filePath(u"site 数据"_s)), tree(top));
}

// scp prints its meter only on a terminal; a value read from it while the
// batch still runs proves the pty and the parser (exit 0 alone sets 1).
void PeerTests::progressFromTheMeterBeforeExit()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString big = local.filePath(u"meter.bin"_s);
    QVERIFY(writeFile(big, QByteArray(32 * 1024 * 1024, 'm')));
    FileTransferTask task;
    QList<double> whileRunning;
    connect(&task, &FileTransferTask::progressChanged, &task, [&] {
        if (task.isRunning())
            whileRunning << task.progress();
    });
    const Outcome outcome = runTask(task, upload({big}, remote.path()));
    QVERIFY(outcome.success);
    QVERIFY2(std::ranges::any_of(whileRunning, [](double v) { return v > 0; }),
             "no percentage was read from scp's meter before the exit");
    QVERIFY(std::ranges::all_of(whileRunning, [](double v) { return v >= 0 && v <= 1; }));
    QCOMPARE(task.progress(), 1.0);
    QVERIFY(task.isComplete());
    QCOMPARE(QFileInfo(remote.filePath(u"meter.bin"_s)).size(), 32 * 1024 * 1024);
}

// On a slow link scp's meter counts only the writes whose answers it has
// read, and it reads them only once its window of requests is full: with
// the server's largest writes that window is 16 MB, so a 24 MB upload
// showed 0 % while most of it had arrived. The row may trail what arrived
// by the meter's one-second refresh and what is still on the way, no more.
void PeerTests::uploadProgressKeepsUpWithWhatArrived()
{
    constexpr qint64 size = 24 * 1024 * 1024;
    constexpr qint64 bytesPerSecond = 2 * 1024 * 1024;
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString source = local.filePath(u"slow.bin"_s);
    QVERIFY(writeFile(source, patterned(size, 's')));
    LoopbackRelay relay(quint16(m_sshd.port), bytesPerSecond);
    TestSupport::Sshd relayed = m_sshd;
    relayed.port = relay.port();
    QVERIFY(TestSupport::trustHostKey(relayed));
    TransferRequest request = upload({source}, remote.path());
    request.server.port = relay.port();

    FileTransferTask task;
    double worstLag = 0;
    QString worstAt;
    QTimer sampler;
    sampler.setInterval(100);
    connect(&sampler, &QTimer::timeout, &task, [&] {
        if (!task.isRunning() || task.isPlacing())
            return;
        const double arrived = double(stagedBytes(remote.path())) / size;
        if (arrived - task.progress() > worstLag) {
            worstLag = arrived - task.progress();
            worstAt = u"%1 % shown with %2 % arrived"_s.arg(int(task.progress() * 100)).arg(int(arrived * 100));
        }
    });
    sampler.start();
    const Outcome outcome = runTask(task, request);
    QVERIFY2(outcome.success, qPrintable(outcome.message.value_or(u"did not finish"_s)));
    qInfo("worst: %s", qPrintable(worstAt));
    QVERIFY2(worstLag < 0.3, qPrintable(worstAt));
}

void PeerTests::cancelLargeTransferThenNext()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    // Sparse: large to send, nothing to store here.
    const QString huge = local.filePath(u"huge.img"_s);
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(16) * 1024 * 1024 * 1024));
    }
    const QString small = local.filePath(u"small.txt"_s);
    QVERIFY(writeFile(small, "next\n"));

    TransferQueue queue;
    queue.enqueue({upload({huge}, remote.path()), upload({small}, remote.path())});
    // Cancel once the meter shows the copy under way.
    QTRY_VERIFY_WITH_TIMEOUT(queue.task()->progress() > 0 || queue.items()[0].progress > 0, batchTimeout);
    QCOMPARE(queue.items()[0].state, TransferQueueItemState::running);
    queue.cancelCurrent();
    QCOMPARE(queue.items()[0].state, TransferQueueItemState::cancelled);
    QCOMPARE(queue.items()[1].state, TransferQueueItemState::waiting);
    QVERIFY(queue.isRunning());

    QTRY_COMPARE_WITH_TIMEOUT(queue.items()[1].state, TransferQueueItemState::succeeded, batchTimeout);
    QCOMPARE(queue.items()[0].state, TransferQueueItemState::cancelled);
    QCOMPARE(queue.items()[0].message, std::optional<QString>(u"已取消"_s));
    QVERIFY(queue.items()[0].progress > 0);
    QCOMPARE(readFile(remote.filePath(u"small.txt"_s)), QByteArray("next\n"));
    QVERIFY(QFileInfo(remote.filePath(u"huge.img"_s)).size() < qint64(16) * 1024 * 1024 * 1024);
}

void PeerTests::passwordAnsweredOnce()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QVERIFY(writeFile(local.filePath(u"pw.txt"_s), "by password\n"));

    // The runner itself, to see scp's whole terminal output.
    ScpCommand::Batch batch;
    batch.direction = TransferDirection::upload;
    batch.localPaths = {local.filePath(u"pw.txt"_s)};
    batch.remoteDestination = remote.path();
    const auto arguments = ScpCommand::arguments(passwordProfile(), batch);
    QVERIFY(arguments);
    BackgroundClient client;
    client.setPasswordAnswer(passwordProfile(), m_sshd.password);
    QString output;
    connect(&client, &BackgroundClient::textReceived, &client, [&output](const QString &t) { output += t; });
    QSignalSpy finished(&client, &BackgroundClient::finished);
    QVERIFY(client.start(QString::fromLatin1(BackgroundClient::scpProgram), *arguments));
    QVERIFY(finished.wait(batchTimeout));
    QCOMPARE(finished.first().first().toInt(), 0);
    QVERIFY(client.passwordSent());
    // Asked through the askpass, never on the terminal.
    QCOMPARE(output.count(u"password:"_s, Qt::CaseInsensitive), 0);
    QVERIFY(!output.contains(m_sshd.password));
    QCOMPARE(readFile(remote.filePath(u"pw.txt"_s)), QByteArray("by password\n"));

    // And through the task, downloading it back.
    QTemporaryDir back;
    TransferRequest r = download({remote.filePath(u"pw.txt"_s)}, back.path());
    r.server = passwordProfile();
    r.password = m_sshd.password;
    FileTransferTask task;
    const Outcome outcome = runTask(task, r);
    QVERIFY2(outcome.success, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(readFile(back.filePath(u"pw.txt"_s)), QByteArray("by password\n"));

    // An upload logs in for each of its steps (ask, copy, place), each
    // answered with the batch's password, which goes when the batch ends.
    QVERIFY(writeFile(local.filePath(u"pw.txt"_s), "replaced by password\n"));
    TransferRequest up = upload({local.filePath(u"pw.txt"_s)}, remote.path());
    up.server = passwordProfile();
    up.password = m_sshd.password;
    const Outcome uploaded = runTask(task, up);
    QVERIFY2(uploaded.success, qPrintable(uploaded.message.value_or(QString())));
    QCOMPARE(readFile(remote.filePath(u"pw.txt"_s)), QByteArray("replaced by password\n"));
    QVERIFY(!task.holdsPassword());
}

void PeerTests::wrongPassword()
{
    QTemporaryDir local;
    QVERIFY(writeFile(local.filePath(u"x.txt"_s), "x"));
    TransferRequest r = upload({local.filePath(u"x.txt"_s)}, u"/tmp"_s);
    r.server = passwordProfile();
    r.password = u"not-the-password"_s;
    FileTransferTask task;
    const Outcome outcome = runTask(task, r);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.success);
    QVERIFY(outcome.message);
    // ssh's own reason, not the bare status.
    QCOMPARE(outcome.message->section(u'\n', 0, 0),
             u"传输失败：qmtest@127.0.0.1: Permission denied (publickey,password)."_s);
    QCOMPARE(task.errorMessage(), outcome.message);
}

void PeerTests::refusedKeyGetsHint()
{
    QTemporaryDir keys;
    QProcess keygen;
    keygen.start(u"/usr/bin/ssh-keygen"_s,
                 {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, keys.filePath(u"stranger"_s)});
    QVERIFY(keygen.waitForFinished(20000) && keygen.exitCode() == 0);
    TransferRequest r = download({u"/etc/hostname"_s}, keys.path());
    r.server.identityFile = keys.filePath(u"stranger"_s);
    r.password = u"never written for a key profile"_s;
    FileTransferTask task;
    const Outcome outcome = runTask(task, r);
    QVERIFY(!outcome.success);
    QVERIFY(outcome.message);
    QCOMPARE(outcome.message->section(u'\n', 0, 0),
             u"传输失败：qmtest@127.0.0.1: Permission denied (publickey,password)."_s
             u" 请检查连接、账号和公钥授权；如果私钥有口令，请先在本机上用 ssh-add 解锁。"_s);
}

void PeerTests::queueInOrderWithRetryAndClear()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    for (const QString &name : {u"one.txt"_s, u"two.txt"_s, u"three.txt"_s})
        QVERIFY(writeFile(local.filePath(name), name.toUtf8()));
    const QString later = remote.filePath(u"later"_s);

    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.setFileOperatorError(u"重命名失败"_s);
    QList<QUuid> started;
    connect(&queue, &TransferQueue::changed, &queue, [&] {
        if (const auto current = queue.currentItem(); current && !started.contains(current->id))
            started << current->id;
    });
    QSignalSpy finishedCount(&queue, &TransferQueue::finishedCountChanged);
    queue.enqueue({upload({local.filePath(u"one.txt"_s)}, remote.path()),
                   upload({local.filePath(u"two.txt"_s)}, later + u"/two.txt"_s),
                   upload({local.filePath(u"three.txt"_s)}, remote.path())});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 3 * batchTimeout);
    QCOMPARE(started, (QList<QUuid>{queue.items()[0].id, queue.items()[1].id, queue.items()[2].id}));
    QCOMPARE(queue.items()[0].state, TransferQueueItemState::succeeded);
    QCOMPARE(queue.items()[1].state, TransferQueueItemState::failed);
    QCOMPARE(queue.items()[1].message, std::optional<QString>(u"传输失败：远程文件夹不存在："_s + later));
    QCOMPARE(queue.items()[2].state, TransferQueueItemState::succeeded);
    QCOMPARE(bar.findChild<QLabel *>(u"statusText"_s)->text(), u"1 个传输失败"_s);
    QVERIFY(finishedCount.count() >= 2);

    // Make the failed one possible and retry it.
    QVERIFY(QDir().mkdir(later));
    remote.own(later);
    bar.findChild<QPushButton *>(u"retryFailed"_s)->click();
    QCOMPARE(queue.items()[1].state, TransferQueueItemState::running);
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    QCOMPARE(queue.items()[1].state, TransferQueueItemState::succeeded);
    QCOMPARE(readFile(later + u"/two.txt"_s), QByteArray("two.txt"));
    // A finished batch outranks the file manager's error line.
    QCOMPARE(bar.findChild<QLabel *>(u"statusText"_s)->text(), u"最近传输完成"_s);

    bar.findChild<QPushButton *>(u"clearFinished"_s)->click();
    QVERIFY(queue.items().isEmpty());
    QCOMPARE(finishedCount.last().first().value<qsizetype>(), 0);
    QCOMPARE(bar.findChild<QLabel *>(u"statusText"_s)->text(), u"重命名失败"_s);
}

void PeerTests::interruptedCopyLeavesTargetAsItWas_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("cut"); // else cancelled
    QTest::addColumn<QString>("existing"); // what the target holds: none, file, link, folder
    QTest::newRow("download cancelled, nothing there") << true << false << u"none"_s;
    QTest::newRow("download cut, over a file of the same size") << true << true << u"file"_s;
    QTest::newRow("download cancelled, over a link") << true << false << u"link"_s;
    QTest::newRow("folder download cut, into a folder") << true << true << u"folder"_s;
    QTest::newRow("upload cancelled, over a file of the same size") << false << false << u"file"_s;
    QTest::newRow("upload cut, nothing there") << false << true << u"none"_s;
    QTest::newRow("upload cut, over a link") << false << true << u"link"_s;
    QTest::newRow("folder upload cancelled, into a folder") << false << false << u"folder"_s;
}

// The copy is slowed by a relay until it is under way, then cancelled or
// its connection cut: the target must be exactly as before, and the
// staging folder gone.
void PeerTests::interruptedCopyLeavesTargetAsItWas()
{
    QFETCH(bool, download);
    QFETCH(bool, cut);
    QFETCH(QString, existing);
    constexpr qsizetype size = 3 * 1024 * 1024;
    const bool folder = existing == u"folder"_s;

    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString sourceRoot = download ? remote.path() : local.filePath(u"from"_s);
    const QString targetRoot = download ? local.filePath(u"to"_s) : remote.filePath(u"to"_s);
    QVERIFY(QDir().mkpath(sourceRoot) && QDir().mkpath(targetRoot));
    const auto put = [&](const QString &path, const QByteArray &content, int mode) {
        QVERIFY(writeFile(path, content));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(mode)));
    };
    const QString name = folder ? u"site"_s : u"data.bin"_s;
    const QString source = sourceRoot + u'/' + name;
    const QString target = targetRoot + u'/' + name;
    if (folder) {
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(target));
        put(source + u"/a.txt"_s, "new a\n", 0x6644);
        put(source + u"/big.bin"_s, patterned(size, 'n'), 0x6644);
        put(target + u"/a.txt"_s, "old a\n", 0x6600);
        put(target + u"/big.bin"_s, patterned(size, 'o'), 0x6600);
        put(target + u"/keep.txt"_s, "kept\n", 0x6644);
    } else {
        put(source, patterned(size, 'n'), 0x6644);
        if (existing == u"file"_s)
            put(target, patterned(size, 'o'), 0x6640);
        if (existing == u"link"_s) {
            put(targetRoot + u"/elsewhere.bin"_s, "the link's own file\n", 0x6644);
            QVERIFY(QFile::link(u"elsewhere.bin"_s, target));
        }
    }
    QVERIFY(giveToAccount(remote.path(), m_sshd.user));
    const QString before = stateOf(targetRoot);

    LoopbackRelay relay(quint16(m_sshd.port), 256 * 1024);
    TestSupport::Sshd relayed = m_sshd;
    relayed.port = relay.port();
    QVERIFY(TestSupport::trustHostKey(relayed));
    TransferRequest request = download ? this->download({source}, targetRoot, folder) : upload({source}, targetRoot, folder);
    request.server.port = relay.port();

    TransferQueue queue;
    queue.enqueue({request});
    QTRY_VERIFY_WITH_TIMEOUT(stagedBytes(targetRoot) > 0, batchTimeout);
    if (cut)
        relay.cut();
    else
        queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    const TransferQueueItem item = queue.items().first();
    QCOMPARE(item.state, cut ? TransferQueueItemState::failed : TransferQueueItemState::cancelled);
    if (cut) {
        // The row says what ssh said of the lost connection, not a status.
        const QString message = item.message.value_or(QString());
        const QString reason = TransferQueueList::reasonLine(message);
        QVERIFY2(!message.contains(u"退出码 255"_s), qPrintable(message));
        QVERIFY2(reason.size() > 3 && !reason.contains(u"退出码"_s), qPrintable(message));
    } else {
        QCOMPARE(item.message, std::optional<QString>(u"已取消"_s));
    }
    QCOMPARE(stateOf(targetRoot), before);
    QTRY_COMPARE(stagingLeftIn(targetRoot), QStringList());
    if (existing == u"link"_s)
        QCOMPARE(readFile(target), QByteArray("the link's own file\n"));
}

void PeerTests::finishedCopyTakesTheRealName_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("existing"); // none, file, link, folder
    QTest::addColumn<QString>("newName");  // copied under a name of its own when set
    QTest::newRow("download over a link") << true << u"link"_s << QString();
    QTest::newRow("download over a file") << true << u"file"_s << QString();
    QTest::newRow("download under a new name") << true << u"file"_s << u"data 1.bin"_s;
    QTest::newRow("folder download merges") << true << u"folder"_s << QString();
    QTest::newRow("upload over a file keeps its mode") << false << u"file"_s << QString();
    QTest::newRow("upload over a link") << false << u"link"_s << QString();
    QTest::newRow("upload under a new name") << false << u"file"_s << u"data 1.bin"_s;
    QTest::newRow("folder upload merges") << false << u"folder"_s << QString();
    QTest::newRow("folder upload, nothing there") << false << u"none"_s << QString();
}

void PeerTests::finishedCopyTakesTheRealName()
{
    QFETCH(bool, download);
    QFETCH(QString, existing);
    QFETCH(QString, newName);
    const bool folder = existing == u"folder"_s || (existing == u"none"_s);
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString sourceRoot = download ? remote.path() : local.filePath(u"from"_s);
    const QString targetRoot = download ? local.filePath(u"to"_s) : remote.filePath(u"to"_s);
    QVERIFY(QDir().mkpath(sourceRoot) && QDir().mkpath(targetRoot));
    const QString name = folder ? u"site"_s : u"data.bin"_s;
    const QString source = sourceRoot + u'/' + name;
    const QString target = targetRoot + u'/' + name;
    if (folder) {
        QVERIFY(QDir().mkpath(source + u"/sub"_s));
        QVERIFY(writeFile(source + u"/a.txt"_s, "new a\n"));
        QVERIFY(writeFile(source + u"/sub/b.txt"_s, "new b\n"));
        if (existing == u"folder"_s) {
            QVERIFY(QDir().mkpath(target + u"/sub"_s));
            QVERIFY(writeFile(target + u"/a.txt"_s, "old a\n"));
            QVERIFY(writeFile(target + u"/sub/keep.txt"_s, "kept\n"));
        }
    } else {
        QVERIFY(writeFile(source, "new content\n"));
        QVERIFY(QFile::setPermissions(source, QFileDevice::Permissions(0x6644)));
        if (existing == u"file"_s) {
            QVERIFY(writeFile(target, "old content\n"));
            QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions(0x6640)));
        }
        if (existing == u"link"_s) {
            QVERIFY(writeFile(targetRoot + u"/elsewhere.bin"_s, "the link's own file\n"));
            QVERIFY(QFile::link(u"elsewhere.bin"_s, target));
        }
    }
    QVERIFY(giveToAccount(remote.path(), m_sshd.user));
    const QString destination = newName.isEmpty() ? targetRoot : targetRoot + u'/' + newName;
    FileTransferTask task;
    const Outcome outcome = runTask(task, download ? this->download({source}, destination, folder)
                                                   : upload({source}, destination, folder));
    QVERIFY2(outcome.success, qPrintable(outcome.message.value_or(u"did not finish"_s)));
    // A download's emptied staging folder goes right after it was reported.
    QTRY_COMPARE(stagingLeftIn(targetRoot), QStringList());
    const QString written = newName.isEmpty() ? target : destination;
    if (folder) {
        QMap<QString, QByteArray> expected{{u"a.txt"_s, "new a\n"}, {u"sub/b.txt"_s, "new b\n"}};
        if (existing == u"folder"_s)
            expected.insert(u"sub/keep.txt"_s, "kept\n");
        QCOMPARE(tree(written), expected);
        return;
    }
    // A link is followed to its file, as scp itself writes through it.
    QCOMPARE(QFileInfo(written).isSymLink(), existing == u"link"_s && newName.isEmpty());
    QCOMPARE(readFile(written), QByteArray("new content\n"));
    if (!newName.isEmpty())
        QCOMPARE(readFile(target), QByteArray("old content\n"));
    if (existing == u"link"_s)
        QCOMPARE(readFile(targetRoot + u"/elsewhere.bin"_s), QByteArray("new content\n"));
    // The file it replaced keeps its permission bits.
    if (existing == u"file"_s && newName.isEmpty())
        QCOMPARE(modeOf(written), 0640);
}

void PeerTests::folderCopyNamesWhatItLeftOut_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("upload") << false;
    QTest::newRow("download") << true;
}

// Entries scp cannot copy (a dangling link, a fifo, a link loop) are named
// on the row; the rest of the folder counts as copied.
void PeerTests::folderCopyNamesWhatItLeftOut()
{
    QFETCH(bool, download);
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString sourceRoot = download ? remote.path() : local.path();
    const QString targetRoot = download ? local.filePath(u"to"_s) : remote.filePath(u"to"_s);
    QVERIFY(QDir().mkpath(targetRoot));
    const QString source = sourceRoot + u"/site"_s;
    QVERIFY(QDir().mkpath(source + u"/sub"_s));
    QVERIFY(writeFile(source + u"/a.txt"_s, "a\n"));
    QVERIFY(writeFile(source + u"/sub/b.txt"_s, "b\n"));
    QVERIFY(QFile::link(u"a.txt"_s, source + u"/good-link"_s));
    QVERIFY(QFile::link(u"/nonexistent/qm-target"_s, source + u"/dangling"_s));
    QVERIFY(QFile::link(u"loop"_s, source + u"/loop"_s));
    QVERIFY(::mkfifo(QFile::encodeName(source + u"/pipe"_s).constData(), 0644) == 0);
    QVERIFY(giveToAccount(remote.path(), m_sshd.user));
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    queue.enqueue({download ? this->download({source}, targetRoot, true) : upload({source}, targetRoot, true)});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    const TransferQueueItem item = queue.items().first();
    QCOMPARE(item.state, TransferQueueItemState::succeeded);
    QVERIFY(item.message);
    for (const QString &left : {u"dangling"_s, u"pipe"_s, u"loop"_s})
        QVERIFY2(item.message->contains(left), qPrintable(*item.message));
    QVERIFY2(!item.message->contains(u".quellmark-"_s), qPrintable(*item.message));
    QCOMPARE(tree(targetRoot + u"/site"_s),
             (QMap<QString, QByteArray>{{u"a.txt"_s, "a\n"}, {u"good-link"_s, "a\n"}, {u"sub/b.txt"_s, "b\n"}}));
    QCOMPARE(stagingLeftIn(targetRoot), QStringList());
    // The row says it.
    const auto *row = bar.findChild<QWidget *>(u"recentRow"_s);
    QVERIFY(row);
    QVERIFY(ShownText::toolTipOf(row).contains(u"pipe"_s));
    QVERIFY(row->findChild<QLabel *>(u"itemMessage"_s));
}

void PeerTests::failureKeepsScpsReason()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    queue.enqueue({download({remote.filePath(u"missing.txt"_s)}, local.path())});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    const TransferQueueItem item = queue.items().first();
    QCOMPARE(item.state, TransferQueueItemState::failed);
    QVERIFY2(item.message && item.message->startsWith(u"传输失败，退出码 1\n"_s)
                 && item.message->contains(u"No such file or directory"_s),
             qPrintable(item.message.value_or(QString())));
    QCOMPARE(stagingLeftIn(local.path()), QStringList());
    const auto *row = bar.findChild<QWidget *>(u"recentRow"_s);
    QVERIFY(row);
    QVERIFY2(ShownText::toolTipOf(row).contains(u"No such file or directory"_s), qPrintable(row->toolTip()));
    // The row shows scp's reason, its last line.
    const auto *reason = qobject_cast<ElidingLabel *>(row->findChild<QLabel *>(u"itemMessage"_s));
    QVERIFY(reason);
    QVERIFY2(reason->fullText().startsWith(u"scp: "_s) && reason->fullText().endsWith(u"No such file or directory"_s),
             qPrintable(reason->fullText()));
}

// "取消当前" while the arrived copy takes its name: nothing stops, the row
// says so, and it ends as what happened: placed.
void PeerTests::cancelWhilePlacingSaysSoAndEndsAsPlaced()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QVERIFY(writeFile(local.filePath(u"conf.txt"_s), "new\n"));
    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    bar.show();
    // Pressed as the placing begins: it takes a few milliseconds only.
    std::optional<TransferQueueItem> pressed;
    QString shown;
    connect(queue.task(), &FileTransferTask::isPlacingChanged, this, [&](bool placing) {
        if (!placing || pressed)
            return;
        QTest::mouseClick(bar.findChild<QPushButton *>(u"cancelCurrent"_s), Qt::LeftButton);
        pressed = queue.items().first();
        const auto *reason = qobject_cast<ElidingLabel *>(
            bar.findChild<QWidget *>(u"recentRow"_s)->findChild<QLabel *>(u"itemMessage"_s));
        shown = reason ? reason->fullText() : QString();
    });
    queue.enqueue({upload({local.filePath(u"conf.txt"_s)}, remote.path())});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    QVERIFY2(pressed, "the batch ended before it placed its copy");
    QCOMPARE(pressed->state, TransferQueueItemState::running);
    QCOMPARE(pressed->message, std::optional<QString>(TransferQueue::placingMessage));
    QCOMPARE(shown, TransferQueue::placingMessage);
    QCOMPARE(queue.items().first().state, TransferQueueItemState::succeeded);
    QCOMPARE(queue.items().first().message, std::nullopt);
    QCOMPARE(readFile(remote.filePath(u"conf.txt"_s)), QByteArray("new\n"));
}

// A cancel that comes as scp ends: whichever way the race goes, the row's
// end state is what happened to the target, never "已取消" over a copy
// that was placed.
void PeerTests::cancelAsTheCopyEndsFollowsTheOutcome()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    int placed = 0;
    for (int round = 0; round < 6; ++round) {
        const QString name = u"f%1.bin"_s.arg(round);
        QVERIFY(writeFile(local.filePath(name), patterned(256 * 1024, char('a' + round))));
        TransferQueue queue;
        bool asked = false;
        connect(queue.task(), &FileTransferTask::progressChanged, &queue, [&] {
            if (queue.task()->progress() >= 1.0 && !asked) {
                asked = true;
                queue.cancelCurrent();
            }
        });
        queue.enqueue({upload({local.filePath(name)}, remote.path())});
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
        QVERIFY(asked);
        const TransferQueueItem item = queue.items().first();
        const bool arrived = QFileInfo::exists(remote.filePath(name));
        QVERIFY2(item.state == (arrived ? TransferQueueItemState::succeeded : TransferQueueItemState::cancelled),
                 qPrintable(text(item.state) + u' ' + item.message.value_or(QString())));
        if (arrived) {
            ++placed;
            QCOMPARE(readFile(remote.filePath(name)), patterned(256 * 1024, char('a' + round)));
            QCOMPARE(item.message, std::optional<QString>(TransferQueue::arrivedBeforeCancelMessage));
        }
        QCOMPARE(stagingLeftIn(remote.path()), QStringList());
    }
    qInfo() << "copies placed although cancelled:" << placed << "of 6";
}

void PeerTests::fullDiskSaysSo_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<QByteArray>("disk"); // its name, as df shows it
    QTest::newRow("server") << false << QByteArray("tmpfs");
    QTest::newRow("server, a disk whose name has a blank") << false << QByteArray("qm disk");
    QTest::newRow("here") << true << QByteArray("tmpfs");
}

// A disk that fills up during the copy: scp says only "Failure" (or the
// system's words); the row says the disk is full, and the target stays as
// it was. Here the row also names the file, which is unchanged.
void PeerTests::fullDiskSaysSo()
{
    QFETCH(bool, download);
    QFETCH(QByteArray, disk);
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString small = download ? local.filePath(u"small"_s) : remote.filePath(u"small"_s);
    QVERIFY(QDir().mkpath(small));
    // A 1 MB file system of its own; mounting needs root, as CI runs.
    if (::mount(disk.constData(), QFile::encodeName(small).constData(), "tmpfs", 0, "size=1m,mode=0755") != 0)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(small).constData(), MNT_DETACH); });
    QVERIFY(writeFile(small + u"/keep.txt"_s, "kept\n"));
    if (!download) {
        remote.own(small);
        remote.own(small + u"/keep.txt"_s);
    }
    const QString source = download ? remote.filePath(u"big.bin"_s) : local.filePath(u"big.bin"_s);
    QVERIFY(writeFile(source, patterned(3 * 1024 * 1024, 'b')));
    if (download)
        remote.own(source);
    const QString before = stateOf(small);

    TransferQueue queue;
    TransferQueueBar bar(&queue, false);
    queue.enqueue({download ? this->download({source}, small) : upload({source}, small)});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    const TransferQueueItem item = queue.items().first();
    QCOMPARE(item.state, TransferQueueItemState::failed);
    QVERIFY(item.message);
    QCOMPARE(TransferQueueList::reasonLine(*item.message),
             download ? u"无法放到 "_s + small + u"/big.bin（本机磁盘空间不足，文件未改动）。"_s : u"服务器磁盘空间不足"_s);
    QCOMPARE(stateOf(small), before);

    // A failure for another reason on a roomy disk says nothing of space.
    queue.clearFinished();
    queue.enqueue({download ? this->download({remote.filePath(u"missing.bin"_s)}, local.path())
                            : upload({local.filePath(u"missing.bin"_s)}, remote.path())});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    QCOMPARE(queue.items().first().state, TransferQueueItemState::failed);
    QVERIFY2(!queue.items().first().message->contains(u"磁盘空间"_s), qPrintable(*queue.items().first().message));
}

void PeerTests::downloadThatLosesItsLinkSaysHow_data()
{
    QTest::addColumn<bool>("silent"); // else its ssh is killed
    QTest::addColumn<QString>("said");
    // The profile's keep-alive ends it with ssh's reason; without one it
    // had no end.
    QTest::newRow("the link goes silent") << true << u"Timeout, server 127.0.0.1 not responding."_s;
    // Nothing of ssh's: the sentence for a lost connection, scp's words after it.
    QTest::newRow("its ssh killed without a word")
        << false << u"传输失败：网络连接失败，请检查地址、端口和网络。（scp: Connection closed）"_s;
}

// A download whose connection goes mid-copy without a reset or a close
// (a relay that stops passing bytes), or whose ssh dies without a word:
// the row ends and its line says why, the target folder as it was.
void PeerTests::downloadThatLosesItsLinkSaysHow()
{
    QFETCH(bool, silent);
    QFETCH(QString, said);
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QVERIFY(remote.write(u"data.bin"_s, patterned(4 * 1024 * 1024, 'n')));
    LoopbackRelay relay(quint16(m_sshd.port), 256 * 1024);
    auto request = throughRelay(download({remote.filePath(u"data.bin"_s)}, local.path()), relay);
    QVERIFY(request);
    request->server.keepAliveSeconds = 1;
    TransferQueue queue;
    queue.enqueue({*request});
    QTRY_VERIFY_WITH_TIMEOUT(stagedBytes(local.path()) > 0, batchTimeout);
    if (silent) {
        relay.silence();
    } else {
        qint64 ssh = 0;
        for (const qint64 pid : ChildProcesses::descendantsOf(::getpid())) {
            QFile command(u"/proc/%1/cmdline"_s.arg(pid));
            if (command.open(QIODevice::ReadOnly) && command.readAll().startsWith("/usr/bin/ssh\0"))
                ssh = pid;
        }
        QVERIFY(ssh > 0);
        QVERIFY(::kill(pid_t(ssh), SIGKILL) == 0);
    }
    // Three unanswered keep-alives a second apart at most.
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 30000);
    const TransferQueueItem item = queue.items().first();
    QCOMPARE(item.state, TransferQueueItemState::failed);
    // The key login's ssh-add hint may follow.
    const QString reason = TransferQueueList::reasonLine(item.message.value_or(QString()));
    QVERIFY2(reason.startsWith(said), qPrintable(item.message.value_or(QString())));
    QCOMPARE(QDir(local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// An upload of a file scp cannot open: the row shows why (the system's
// words), not scp's summary after it. A socket cannot be opened even by
// root, as CI runs.
void PeerTests::unreadableUploadShowsWhy()
{
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    const QString socketPath = local.filePath(u"app.sock"_s);
    QLocalServer listening;
    QVERIFY(listening.listen(socketPath));
    TransferQueue queue;
    queue.enqueue({upload({socketPath}, remote.path())});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), batchTimeout);
    const TransferQueueItem item = queue.items().first();
    QCOMPARE(item.state, TransferQueueItemState::failed);
    const QString message = item.message.value_or(QString());
    QCOMPARE(TransferQueueList::reasonLine(message),
             u"scp: open local \""_s + socketPath + u"\": No such device or address"_s);
    QVERIFY2(message.contains(u"scp: failed to upload file "_s), qPrintable(message));
    QVERIFY2(!message.contains(u".quellmark-"_s), qPrintable(message));
}

void PeerTests::keptLoginThatDiedLogsInAgain_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("socketLeft");
    QTest::newRow("ended") << int(SIGTERM) << false;
    QTest::newRow("killed, its socket left") << int(SIGKILL) << true;
}

// A task keeps its shared login between batches; a master that went away
// meanwhile (even one that left its socket behind) costs the next batch
// nothing but a login of its own.
void PeerTests::keptLoginThatDiedLogsInAgain()
{
    QFETCH(int, signal);
    QFETCH(bool, socketLeft);
    TestSupport::OwnRuntimeFolder runtime;
    QVERIFY(runtime.isValid());
    const auto sockets = [&runtime] {
        return QDir(runtime.path()).entryList({u"qm-*"_s}, QDir::System | QDir::Files).filter(
            QRegularExpression(u"^qm-[0-9a-f]+$"_s));
    };
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QVERIFY(writeFile(local.filePath(u"a.txt"_s), "a\n"));
    QVERIFY(writeFile(local.filePath(u"b.txt"_s), "b\n"));

    // Both batches to the one profile.
    TransferRequest a = upload({local.filePath(u"a.txt"_s)}, remote.path());
    TransferRequest b = upload({local.filePath(u"b.txt"_s)}, remote.path());
    b.server = a.server;
    FileTransferTask task;
    task.setKeepsSharedLogin(true);
    const Outcome first = runTask(task, a);
    QVERIFY2(first.success, qPrintable(first.message.value_or(u"did not finish"_s)));
    // Left open for the next batch.
    const QList<pid_t> masters = runtime.processesNamingIt();
    QCOMPARE(masters.size(), 1);
    QCOMPARE(sockets().size(), 1);
    // The master's log has no name: nothing of it is left however it ends.
    QCOMPARE(runtime.entries().filter(u".log"_s), QStringList());
    QVERIFY(::kill(masters.first(), signal) == 0);
    QTRY_VERIFY(runtime.processesNamingIt().isEmpty());
    QCOMPARE(sockets().size(), socketLeft ? 1 : 0);

    const Outcome second = runTask(task, b);
    QVERIFY2(second.success, qPrintable(second.message.value_or(u"did not finish"_s)));
    QCOMPARE(readFile(remote.filePath(u"a.txt"_s)), QByteArray("a\n"));
    QCOMPARE(readFile(remote.filePath(u"b.txt"_s)), QByteArray("b\n"));
    QCOMPARE(stagingLeftIn(remote.path()), QStringList());
    // The batch's first run took the master's place, on the same socket.
    QCOMPARE(runtime.processesNamingIt().size(), 1);
    QCOMPARE(sockets().size(), 1);

    task.endSharedLogin();
    QTRY_VERIFY(runtime.processesNamingIt().isEmpty());
    QTRY_COMPARE(runtime.entries(), QStringList());
}

// The application quits while an upload is being placed: the server still
// places it, but no ssh of ours (the shared login's master, a run through
// it) is left once the application has gone.
void PeerTests::sharedLoginEndsWithTheApplication()
{
    TestSupport::OwnRuntimeFolder runtime;
    QVERIFY(runtime.isValid());
    QTemporaryDir local;
    RemoteFolder remote(m_sshd.user);
    QVERIFY(writeFile(local.filePath(u"a.txt"_s), "new\n"));
    QVERIFY(remote.write(u"a.txt"_s, "old\n"));
    const TransferRequest request = upload({local.filePath(u"a.txt"_s)}, remote.filePath(u"a.txt"_s));
    auto task = std::make_unique<FileTransferTask>();
    task->setKeepsSharedLogin(true);
    connect(task.get(), &FileTransferTask::isPlacingChanged, qApp, [](bool placing) {
        if (placing)
            QCoreApplication::quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, qApp, &QCoreApplication::quit);
    limit.start(batchTimeout);
    const ScpCommand::Batch batch{request.direction, request.localPaths, request.remotePaths, request.localDestination,
                                  request.remoteDestination, request.recursive};
    task->startBatch(request.server, std::nullopt, batch, [](const FileTransferTask::Outcome &) {});
    QCoreApplication::exec();
    QVERIFY2(limit.isActive(), "the copy did not reach its placing");
    // The window and its queue go after the event loop.
    task.reset();
    QTRY_VERIFY_WITH_TIMEOUT(runtime.processesNamingIt().isEmpty(), 5000);
    QTRY_COMPARE(readFile(remote.filePath(u"a.txt"_s)), QByteArray("new\n"));
}

QTEST_MAIN(PeerTests)
#include "PeerTests.moc"
