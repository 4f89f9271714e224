// The transfer task and queue without a server: batches that cannot start
// fail at once, and a server that accepts and then says nothing keeps a
// batch running for as long as a test needs to cancel or queue behind it.

#include "FileTransferTask.h"
#include "SilentServer.h"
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

// scp processes whose command line names this port.
int scpProcessesFor(quint16 port)
{
    int found = 0;
    const QByteArray needle = "-P" + QByteArray(1, '\0') + QByteArray::number(port) + QByteArray(1, '\0');
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = cmdline.readAll();
        if (text.startsWith("/usr/bin/scp") && text.contains(needle))
            ++found;
    }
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
    void queueRetryWhileDraining();
    void queueCancelWaitingKeepsRunning();
    void queueRetryAndClearWithoutCandidates();
    void emptyEnqueueDoesNothing();
    void ownerGoneMidBatch();
};

void QueueTests::taskRefusedProfileFailsAtOnce()
{
    FileTransferTask task;
    int calls = 0;
    std::optional<QString> got;
    task.startBatch(refusedProfile(), std::nullopt, TransferDirection::upload, {u"/etc/hostname"_s}, {}, {},
                    u"/tmp"_s, false, [&](bool ok, const std::optional<QString> &message) {
                        ++calls;
                        QVERIFY(!ok);
                        got = message;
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
    task.startBatch(silentProfile(server), std::nullopt, TransferDirection::download, {}, {u"/a"_s},
                    QDir::tempPath(), {}, false, [&](bool, const std::optional<QString> &) { ++first; });
    QVERIFY(task.isRunning());
    task.startBatch(refusedProfile(), std::nullopt, TransferDirection::upload, {u"/a"_s}, {}, {}, u"/b"_s, false,
                    [&](bool, const std::optional<QString> &) { ++second; });
    QVERIFY(task.isRunning());
    QCOMPARE(task.errorMessage(), std::nullopt);
    task.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!task.isRunning(), 10000);
    QTest::qWait(100);
    QCOMPARE(first, 1);
    QCOMPARE(second, 0);
}

void QueueTests::taskCancelEndsWithFifteen()
{
    SilentServer server;
    FileTransferTask task;
    QSignalSpy running(&task, &FileTransferTask::isRunningChanged);
    std::optional<std::pair<bool, std::optional<QString>>> outcome;
    task.startBatch(silentProfile(server), u"pw"_s, TransferDirection::download, {}, {u"/a"_s}, QDir::tempPath(),
                    {}, false,
                    [&](bool ok, const std::optional<QString> &message) { outcome = std::pair(ok, message); });
    QTest::qWait(300);
    task.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    QCOMPARE(outcome->first, false);
    QCOMPARE(outcome->second, std::optional<QString>(u"传输失败，退出码 15"_s));
    QCOMPARE(task.errorMessage(), outcome->second);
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
    task.startBatch(refusedProfile(), std::nullopt, TransferDirection::upload, {u"/a"_s}, {}, {}, u"/b"_s, false,
                    [&](bool, const std::optional<QString> &) {
                        order << u"first"_s;
                        task.startBatch(silentProfile(server), std::nullopt, TransferDirection::download, {},
                                        {u"/a"_s}, QDir::tempPath(), {}, false,
                                        [&](bool ok, const std::optional<QString> &message) {
                                            order << (ok ? u"second ok"_s : u"second: "_s + message.value_or(u""_s));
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
    QCOMPARE(states(queue), (QList<S>{S::failed, S::failed, S::failed}));
    QCOMPARE(queue.failedCount(), 3);
    QVERIFY(!queue.isRunning());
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
    QCOMPARE(queue.items()[0].message, std::optional<QString>(u"已取消"_s));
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

void QueueTests::queueRetryWhileDraining()
{
    SilentServer server;
    TransferQueue queue;
    queue.enqueue({downloadRequest(silentProfile(server), u"/srv/a"_s)});
    queue.cancelCurrent();
    QVERIFY(queue.isRunning());
    queue.retryFailed();
    QCOMPARE(states(queue), (QList<S>{S::waiting}));
    QCOMPARE(queue.items()[0].message, std::nullopt);
    QCOMPARE(queue.items()[0].progress, 0.0);
    // It starts once the terminated batch has ended.
    QTRY_COMPARE_WITH_TIMEOUT(states(queue), (QList<S>{S::running}), 10000);
    queue.cancelCurrent();
    QTRY_VERIFY_WITH_TIMEOUT(!queue.isRunning(), 10000);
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
    // A refused one fails; clearing leaves failed and cancelled items.
    queue.enqueue({downloadRequest(refusedProfile(), u"/srv/b"_s)});
    queue.clearFinished();
    QCOMPARE(states(queue), (QList<S>{S::cancelled, S::failed}));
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
    task->startBatch(silentProfile(server), std::nullopt, TransferDirection::download, {}, {u"/a"_s},
                     QDir::tempPath(), {}, false, [&](bool, const std::optional<QString> &) { ++calls; });
    QVERIFY(task->isRunning());
    task.reset();
    auto queue = std::make_unique<TransferQueue>();
    queue->enqueue({downloadRequest(silentProfile(server), u"/srv/a"_s)});
    QVERIFY(queue->isRunning());
    QCOMPARE(scpProcessesFor(server.serverPort()), 1);
    queue.reset();
    QTest::qWait(500);
    QCOMPARE(calls, 0);
    QCOMPARE(scpProcessesFor(server.serverPort()), 0);
}

QTEST_GUILESS_MAIN(QueueTests)
#include "QueueTests.moc"
