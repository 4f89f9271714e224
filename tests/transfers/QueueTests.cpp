// The transfer task and queue without a server: batches that cannot start
// fail at once, and a server that accepts and then says nothing keeps a
// batch running for as long as a test needs to cancel or queue behind it.

#include "Batches.h"
#include "ChildProcesses.h"
#include "FileTransferTask.h"
#include "SilentServer.h"
#include "TransferConflictResolver.h"
#include "TransferQueue.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

ServerProfile refusedProfile()
{
    ServerProfile p;
    p.host = u"-oProxyCommand=touch x"_s;
    p.username = u"qmtest"_s;
    return p;
}

ServerProfile silentProfile(const SilentServer &server)
{
    ServerProfile p;
    p.host = u"127.0.0.1"_s;
    p.port = server.serverPort();
    p.username = u"qmtest"_s;
    return p;
}

TransferRequest downloadRequest(const ServerProfile &server, const QString &remote)
{
    TransferRequest r;
    r.server = server;
    r.direction = TransferDirection::download;
    r.remotePaths = {remote};
    r.localDestination = QDir::tempPath();
    return r;
}

QList<TransferQueueItemState> states(const TransferQueue &queue)
{
    QList<TransferQueueItemState> list;
    for (const TransferQueueItem &item : queue.items())
        list << item.state;
    return list;
}

using S = TransferQueueItemState;

// This test's own scp processes (children, not scp's own fork before it
// runs ssh) whose command line names this port.
int scpProcessesFor(quint16 port)
{
    const QString needle = u" -P "_s + QString::number(port) + u' ';
    int found = 0;
    for (const QString &line : ChildProcesses::commandLines())
        found += line.startsWith(u"/usr/bin/scp "_s) && line.contains(needle) ? 1 : 0;
    return found;
}

} // namespace

class QueueTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void taskRefusedProfileFailsAtOnce();
    void taskIgnoresSecondBatch();
    void taskCancelEndsWithFifteen();
    void taskCompletionMayStartNextBatch();
    void queueFailsEveryItemAtOnceWhenNoneCanStart();
    void queueCancelDrainsBeforeNext();
    void ranDryOncePerRunWithItsSides();
    void queueRetryWhileDraining();
    void queueCancelWaitingKeepsRunning();
    void queueRetryAndClearWithoutCandidates();
    void emptyEnqueueDoesNothing();
    void ownerGoneMidBatch();
    void manyFailingItemsDoNotGrowTheStack();
    void passwordDroppedWhenRefusedOrEnded();
    void onlyFailedItemsKeepTheirPassword();
    void queuedDownloadNamesCountAsTaken();
    void namesTakenIn_data();
    void namesTakenIn();
};

void QueueTests::taskRefusedProfileFailsAtOnce()
{
    FileTransferTask task;
    int calls = 0;
    std::optional<QString> got;
    task.startBatch(refusedProfile(), std::nullopt, uploadBatch({u"/etc/hostname"_s}, u"/tmp"_s),
                    [&](const FileTransferTask::Outcome &outcome) {
                        ++calls;
                        QVERIFY(!outcome.succeeded);
                        got = outcome.message;
                    });
    QCOMPARE(calls, 1); // before startBatch returned
    QVERIFY(!task.isRunning());
    QVERIFY(!task.isComplete());
    QVERIFY(got && !got->isEmpty());
    QCOMPARE(task.errorMessage(), got);
    QVERIFY(!QFile::exists(u"x"_s));
}

void QueueTests::taskIgnoresSecondBatch()
{
    SilentServer server;
    FileTransferTask task;
    int first = 0, second = 0;
    task.startBatch(silentProfile(server), std::nullopt, downloadBatch({u"/a"_s}, QDir::tempPath()),
                    [&](const FileTransferTask::Outcome &) { ++first; });
    QVERIFY(task.isRunning());
    task.startBatch(refusedProfile(), std::nullopt, uploadBatch({u"/a"_s}, u"/b"_s),
                    [&](const FileTransferTask::Outcome &) { ++second; });
    QVERIFY(task.isRunning());
    QCOMPARE(task.errorMessage(), std::nullopt);
    task.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!task.isRunning(), 10000);
    QTRY_COMPARE(first, 1);
    // Whatever the end queued has run: the second batch still got nothing.
    QCoreApplication::processEvents();
    QCOMPARE(first, 1);
    QCOMPARE(second, 0);
}

void QueueTests::taskCancelEndsWithFifteen()
{
    SilentServer server;
    FileTransferTask task;
    QSignalSpy running(&task, &FileTransferTask::isRunningChanged);
    std::optional<FileTransferTask::Outcome> outcome;
    task.startBatch(silentProfile(server), u"pw"_s, downloadBatch({u"/a"_s}, QDir::tempPath()),
                    [&](const FileTransferTask::Outcome &ended) { outcome = ended; });
    // Cancelled while scp waits for the server's greeting.
    QTRY_VERIFY_WITH_TIMEOUT(server.connections() > 0, 10000);
    task.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QCOMPARE(*outcome, (FileTransferTask::Outcome{false, u"传输失败，退出码 15"_s}));
    QCOMPARE(task.errorMessage(), outcome->message);
    QVERIFY(!task.isComplete());
    QCOMPARE(running.count(), 2);
    // Cancelling a task at rest changes nothing.
    task.cancel();
    QCOMPARE(running.count(), 2);
}

void QueueTests::taskCompletionMayStartNextBatch()
{
    SilentServer server;
    FileTransferTask task;
    QStringList order;
    task.startBatch(refusedProfile(), std::nullopt, uploadBatch({u"/a"_s}, u"/b"_s),
                    [&](const FileTransferTask::Outcome &) {
                        order << u"first"_s;
                        task.startBatch(silentProfile(server), std::nullopt, downloadBatch({u"/a"_s}, QDir::tempPath()),
                                        [&](const FileTransferTask::Outcome &outcome) {
                                            order << (outcome.succeeded ? u"second ok"_s
                                                                        : u"second: "_s + outcome.message.value_or(u""_s));
                                        });
                    });
    QCOMPARE(order, QStringList{u"first"_s});
    QVERIFY(task.isRunning());
    QCOMPARE(task.errorMessage(), std::nullopt); // reset by the second batch
    task.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 10000);
    QCOMPARE(order.last(), u"second: 传输失败，退出码 15"_s);
}

void QueueTests::queueFailsEveryItemAtOnceWhenNoneCanStart()
{
    TransferQueue queue;
    const auto r = downloadRequest(refusedProfile(), u"/srv/a"_s);
    queue.enqueue({r, r, r});
    // The first fails inside enqueue, each next one from the event loop.
    QCOMPARE(states(queue), (QList<S>{S::failed, S::waiting, S::waiting}));
    QVERIFY(queue.isRunning()); // not idle while the rest still wait
    QTRY_COMPARE(states(queue), (QList<S>{S::failed, S::failed, S::failed}));
    QCOMPARE(queue.failedCount(), 3);
    // The last failure's own deferred start still has to find nothing.
    QTRY_VERIFY(!queue.isRunning());
    QVERIFY(!queue.currentItem());
    for (const TransferQueueItem &item : queue.items())
        QVERIFY(item.message && !item.message->isEmpty());
    // Equal requests still became three distinct items.
    QCOMPARE(QSet<QUuid>({queue.items()[0].id, queue.items()[1].id, queue.items()[2].id}).size(), 3);
}

void QueueTests::queueCancelDrainsBeforeNext()
{
    SilentServer server;
    TransferQueue queue;
    const auto r = downloadRequest(silentProfile(server), u"/srv/a"_s);
    queue.enqueue({r, r, r});
    QCOMPARE(states(queue), (QList<S>{S::running, S::waiting, S::waiting}));
    QCOMPARE(queue.waitingCount(), 2);
    QCOMPARE(queue.currentItem()->id, queue.items()[0].id);

    queue.cancelCurrent();
    // Draining: no current item, the terminated scp still ending.
    QCOMPARE(states(queue), (QList<S>{S::cancelled, S::waiting, S::waiting}));
    QCOMPARE(queue.items()[0].message, std::optional<QString>(TransferQueue::stoppingMessage));
    QVERIFY(!queue.currentItem());
    QVERIFY(queue.isRunning());

    QTRY_COMPARE_WITH_TIMEOUT(states(queue), (QList<S>{S::cancelled, S::running, S::waiting}), 10000);
    // The cancelled batch's own failure did not reach its item.
    QCOMPARE(queue.items()[0].state, S::cancelled);
    QCOMPARE(queue.items()[0].message, std::optional<QString>(u"已取消"_s));
    queue.cancelWaiting();
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    QCOMPARE(states(queue), (QList<S>{S::cancelled, S::cancelled}));
}

// "重试失败" restarts failed items only: a cancelled one stays cancelled,
// so a copy the user stopped never runs again on its own.
void QueueTests::queueRetryWhileDraining()
{
    SilentServer server;
    TransferQueue queue;
    queue.enqueue({downloadRequest(refusedProfile(), u"/srv/r"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(states(queue), (QList<S>{S::failed}), 10000);
    queue.enqueue({downloadRequest(silentProfile(server), u"/srv/a"_s)});
    QCOMPARE(states(queue), (QList<S>{S::failed, S::running}));
    queue.cancelCurrent();
    QVERIFY(queue.isRunning());
    QList<bool> taskRunningWhenStarted;
    bool hadCurrent = false;
    connect(&queue, &TransferQueue::changed, &queue, [&] {
        const bool current = queue.currentItem().has_value();
        if (current && !hadCurrent)
            taskRunningWhenStarted << queue.task()->isRunning();
        hadCurrent = current;
    });
    queue.retryFailed();
    QCOMPARE(states(queue), (QList<S>{S::waiting, S::cancelled}));
    QCOMPARE(queue.items()[0].message, std::nullopt);
    QCOMPARE(queue.items()[0].progress, 0.0);
    QCOMPARE(queue.items()[1].message, std::optional<QString>(TransferQueue::stoppingMessage));
    // It starts once the terminated batch has ended, and fails again.
    QTRY_COMPARE_WITH_TIMEOUT(states(queue), (QList<S>{S::failed, S::cancelled}), 10000);
    QVERIFY(!taskRunningWhenStarted.isEmpty() && !taskRunningWhenStarted.contains(true));
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    queue.retryFailed();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    QCOMPARE(states(queue), (QList<S>{S::failed, S::cancelled}));
}

void QueueTests::queueCancelWaitingKeepsRunning()
{
    SilentServer server;
    TransferQueue queue;
    const auto silent = downloadRequest(silentProfile(server), u"/srv/a"_s);
    queue.enqueue({silent, silent, silent, silent});
    QCOMPARE(queue.waitingCount(), 3);
    const QUuid running = queue.currentItem()->id;
    QSignalSpy changed(&queue, &TransferQueue::changed);
    queue.cancelWaiting();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(states(queue), (QList<S>{S::running}));
    QCOMPARE(queue.currentItem()->id, running);
    QVERIFY(queue.task()->isRunning());
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
}

void QueueTests::queueRetryAndClearWithoutCandidates()
{
    SilentServer server;
    TransferQueue queue;
    const auto silent = downloadRequest(silentProfile(server), u"/srv/a"_s);
    queue.enqueue({silent, silent});
    QSignalSpy changed(&queue, &TransferQueue::changed);
    // Nothing failed or finished: neither command changes anything.
    queue.retryFailed();
    queue.clearFinished();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(states(queue), (QList<S>{S::running, S::waiting}));
    queue.cancelWaiting();
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    // A refused one fails; clearing removes every item that ended, failed
    // and cancelled ones too, and leaves the one still waiting.
    queue.enqueue({downloadRequest(refusedProfile(), u"/srv/b"_s)});
    auto skipped = downloadRequest(refusedProfile(), u"/srv/c"_s);
    skipped.password = u"pw"_s;
    queue.addSkipped({skipped});
    QCOMPARE(states(queue), (QList<S>{S::cancelled, S::failed, S::skipped}));
    QVERIFY(!queue.items()[2].request.password);
    queue.enqueue({silent});
    queue.clearFinished();
    QCOMPARE(states(queue), (QList<S>{S::running}));
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
}

// A view reloads what the copies wrote to once per run of the queue, not
// once per item, and only that side.
void QueueTests::ranDryOncePerRunWithItsSides()
{
    TransferQueue queue;
    QSignalSpy ranDry(&queue, &TransferQueue::ranDry);
    const auto refused = downloadRequest(refusedProfile(), u"/srv/a"_s);
    queue.enqueue({refused, refused, refused});
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    QCOMPARE(ranDry.count(), 1);
    QCOMPARE(ranDry.first(), (QList<QVariant>{false, true}));

    // A cancelled upload wrote to the server's side, or tried to.
    SilentServer server;
    TransferRequest upload = downloadRequest(silentProfile(server), QString());
    upload.direction = TransferDirection::upload;
    upload.remotePaths.clear();
    upload.localPaths = {QDir::tempPath()};
    upload.remoteDestination = u"/srv"_s;
    queue.enqueue({upload});
    QVERIFY(queue.isRunning());
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    QCOMPARE(ranDry.count(), 2);
    QCOMPARE(ranDry.last(), (QList<QVariant>{true, false}));
    // Skipped rows copy nothing.
    queue.addSkipped({refused});
    QCOMPARE(ranDry.count(), 2);
}

void QueueTests::emptyEnqueueDoesNothing()
{
    TransferQueue queue;
    QSignalSpy changed(&queue, &TransferQueue::changed);
    queue.enqueue({});
    QCOMPARE(changed.count(), 0);
    QVERIFY(queue.items().isEmpty());
    QVERIFY(!queue.isRunning());
    queue.cancelCurrent();
    queue.syncCurrentProgress();
    QCOMPARE(changed.count(), 0);
}

// A task or queue released while scp runs: the child goes with it and the
// completion is never called.
void QueueTests::ownerGoneMidBatch()
{
    SilentServer server;
    int calls = 0;
    auto task = std::make_unique<FileTransferTask>();
    task->startBatch(silentProfile(server), std::nullopt, downloadBatch({u"/a"_s}, QDir::tempPath()),
                     [&](const FileTransferTask::Outcome &) { ++calls; });
    QVERIFY(task->isRunning());
    task.reset();
    // Its run may be released with the next turn of the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(scpProcessesFor(server.serverPort()), 0, 10000);
    auto queue = std::make_unique<TransferQueue>();
    queue->enqueue({downloadRequest(silentProfile(server), u"/srv/a"_s)});
    QVERIFY(queue->isRunning());
    // vfork lets the parent go on once the child's exec is under way, a
    // moment before the kernel has put scp's arguments where /proc shows them.
    QTRY_COMPARE_WITH_TIMEOUT(scpProcessesFor(server.serverPort()), 1, 10000);
    queue.reset();
    QTRY_COMPARE_WITH_TIMEOUT(scpProcessesFor(server.serverPort()), 0, 10000);
    QCOMPARE(calls, 0);
}

// Each refused batch used to fail inside the previous one's call, so a long
// queue that cannot start overflowed the stack.
void QueueTests::manyFailingItemsDoNotGrowTheStack()
{
    TransferQueue queue;
    const auto r = downloadRequest(refusedProfile(), u"/srv/a"_s);
    queue.enqueue(QList<TransferRequest>(20000, r));
    QTRY_COMPARE_WITH_TIMEOUT(queue.failedCount(), 20000, 60000);
    // The last refusal still has its deferred start to run.
    QTRY_VERIFY(!queue.isRunning());
}

void QueueTests::passwordDroppedWhenRefusedOrEnded()
{
    FileTransferTask task;
    bool done = false;
    task.startBatch(refusedProfile(), u"pw"_s, downloadBatch({u"/a"_s}, QDir::tempPath()),
                    [&](const FileTransferTask::Outcome &) { done = true; });
    QVERIFY(done);
    QVERIFY(!task.holdsPassword());

    SilentServer server;
    done = false;
    task.startBatch(silentProfile(server), u"pw"_s, downloadBatch({u"/a"_s}, QDir::tempPath()),
                    [&](const FileTransferTask::Outcome &) { done = true; });
    QVERIFY(task.holdsPassword()); // waits for a prompt that never comes
    // A batch refused because one runs neither keeps its password nor
    // replaces the running one's.
    task.startBatch(silentProfile(server), u"other"_s, downloadBatch({u"/b"_s}, QDir::tempPath()), nullptr);
    QVERIFY(task.holdsPassword());
    task.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(!task.holdsPassword());
}

// "重试失败" restarts failed items only, so only they keep a password. Once
// no item or run holds a share of it, the caller's copy is the buffer's
// sole holder again: nothing is left that would free it unwiped.
void QueueTests::onlyFailedItemsKeepTheirPassword()
{
    SilentServer server;
    const QString password = QString::fromUtf8("pw-秘密"); // a buffer of its own
    TransferQueue queue;
    {
        auto refused = downloadRequest(refusedProfile(), u"/srv/r"_s);
        refused.password = password;
        auto silent = downloadRequest(silentProfile(server), u"/srv/a"_s);
        silent.password = password;
        auto skipped = silent;
        queue.enqueue({refused});
        queue.addSkipped({skipped});
        queue.enqueue({silent, silent});
    }
    QTRY_COMPARE_WITH_TIMEOUT(states(queue), (QList<S>{S::failed, S::skipped, S::running, S::waiting}), 10000);
    QCOMPARE(queue.items()[0].request.password, password); // for the retry
    queue.cancelWaiting();
    queue.cancelCurrent();
    QCOMPARE(states(queue), (QList<S>{S::failed, S::skipped, S::cancelled}));
    QCOMPARE(queue.items()[2].request.password, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
    QVERIFY(!queue.task()->holdsPassword());
    QVERIFY(!password.isDetached()); // the failed item's share

    queue.clearFinished();
    QVERIFY(queue.items().isEmpty());
    QTRY_VERIFY(password.isDetached());
}

// Two downloads of a.txt from different folders into one folder: the second
// must not be renamed to a name the first, or another queued copy, takes.
void QueueTests::queuedDownloadNamesCountAsTaken()
{
    SilentServer server;
    QTemporaryDir dir;
    TransferQueue queue;
    auto first = downloadRequest(silentProfile(server), u"/srv/one/a.txt"_s);
    first.localDestination = dir.path();
    auto renamed = downloadRequest(silentProfile(server), u"/srv/two/a.txt"_s);
    renamed.localDestination = dir.filePath(u"a 1.txt"_s);
    queue.enqueue({first, renamed});
    QCOMPARE(states(queue), (QList<S>{S::running, S::waiting}));

    const QSet<QString> taken = queue.namesTakenIn(TransferDirection::download, dir.path() + u'/');
    QCOMPARE(taken, (QSet<QString>{u"a.txt"_s, u"a 1.txt"_s}));
    // Nothing is on disk yet, and still the third copy gets a name of its own.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"a.txt"_s)));
    QCOMPARE(TransferConflictResolver::uniquePath(dir.filePath(u"a.txt"_s), taken), dir.filePath(u"a 2.txt"_s));

    // Items that no longer wait or run free their names.
    queue.cancelWaiting();
    queue.cancelCurrent();
    QVERIFY(queue.namesTakenIn(TransferDirection::download, dir.path()).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
}

void QueueTests::namesTakenIn_data()
{
    QTest::addColumn<TransferDirection>("direction");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("uploads into /srv/site") << TransferDirection::upload << u"/srv/site"_s
                                            << QStringList{u"x.txt"_s, u"y 1.txt"_s, u"dir"_s};
    QTest::newRow("uploads, trailing slash") << TransferDirection::upload << u"/srv/site/"_s
                                             << QStringList{u"x.txt"_s, u"y 1.txt"_s, u"dir"_s};
    QTest::newRow("uploads into /") << TransferDirection::upload << u"/"_s << QStringList{u"top"_s};
    QTest::newRow("elsewhere") << TransferDirection::upload << u"/srv"_s << QStringList{u"site"_s};
    QTest::newRow("downloads are another side") << TransferDirection::download << u"/srv/site"_s << QStringList{};
}

void QueueTests::namesTakenIn()
{
    QFETCH(TransferDirection, direction);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    SilentServer server;
    QTemporaryDir home;
    for (const QString &name : {u"x.txt"_s, u"y.txt"_s, u"top"_s})
        QVERIFY(QFile(home.filePath(name)).open(QIODevice::WriteOnly));
    QVERIFY(QDir(home.path()).mkdir(u"dir"_s));
    TransferQueue queue;
    const auto up = [&](const QString &local, const QString &remote) {
        TransferRequest r;
        r.server = silentProfile(server);
        r.direction = TransferDirection::upload;
        r.localPaths = {home.path() + local.mid(7)};
        r.remoteDestination = remote;
        return r;
    };
    queue.enqueue({up(u"/home/u/x.txt"_s, u"/srv/site"_s), up(u"/home/u/y.txt"_s, u"/srv/site/y 1.txt"_s),
                   up(u"/home/u/dir/"_s, u"/srv/site/"_s), up(u"/home/u/top"_s, u"/"_s)});
    QCOMPARE(queue.namesTakenIn(direction, folder), QSet<QString>(expected.begin(), expected.end()));
    queue.cancelWaiting();
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
}

QTEST_GUILESS_MAIN(QueueTests)
#include "QueueTests.moc"
