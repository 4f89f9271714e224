#pragma once
// The transfers of one file manager, run one batch at a time in the order
// they were added, on the one FileTransferTask the queue owns. Items stay
// after their run (for the queue bar's results, retry and clean-up) until
// clearFinished() or cancelWaiting() removes them.
//
// After cancelCurrent() the queue drains: no current item, the task still
// running until the terminated scp's exit is handled; isRunning stays true
// and the next item starts only then. The cancelled item says "正在停止…"
// meanwhile, and its end state is the batch's real outcome: "已取消", or
// "已完成" when the copy had arrived and was placed all the same (scp had
// already ended). While the copy is being placed nothing can be stopped:
// cancelCurrent() then only says so in the running item's message. The
// item's progress follows the task's progress while it runs.
//
// A batch that fails inside startBatch() (scp refused or not started) lets
// the next item start from the event loop, not from inside its own call, so
// a long queue that cannot start does not grow the stack. Only a failed
// item keeps its password, for retryFailed(), which restarts only failed
// items; a succeeded, cancelled or skipped one drops (wipes) it at once, and
// so does every item that cancelWaiting() or clearFinished() removes:
// clearFinished() removes every item that has ended.
//
// Items to one server share one login (FileTransferTask keeps it between
// batches); it is closed when no waiting item is left, at a cancel, and
// with the queue.
//
// A request that the conflict policy skipped is kept as a skipped item
// (addSkipped), so the queue shows it; it never runs.

#include "FileTransferTask.h"
#include "TransferQueueItem.h"

#include <QList>
#include <QSet>
#include <QObject>
#include <QUuid>
#include <optional>

class TransferQueue : public QObject
{
    Q_OBJECT
public:
    // The messages of a cancel: under way, too late to stop the copy, and
    // one that could not stop the placing.
    static inline const QString stoppingMessage = QStringLiteral("正在停止…");
    static inline const QString arrivedBeforeCancelMessage = QStringLiteral("取消时副本已传完，已放到目标位置");
    static inline const QString placingMessage = QStringLiteral("副本已传完，正在放到目标位置，无法取消");

    explicit TransferQueue(QObject *parent = nullptr);
    ~TransferQueue() override; // wipes the passwords still held

    const QList<TransferQueueItem> &items() const { return m_items; }
    FileTransferTask *task() { return &m_task; }
    const FileTransferTask *task() const { return &m_task; }

    qsizetype waitingCount() const { return count(TransferQueueItemState::waiting); }
    qsizetype failedCount() const { return count(TransferQueueItemState::failed); }
    qsizetype finishedCount() const { return count(TransferQueueItemState::succeeded); }
    // Items that ended in any way (succeeded, failed, cancelled, skipped).
    qsizetype endedCount() const;
    std::optional<TransferQueueItem> currentItem() const;
    bool isRunning() const { return m_task.isRunning() || m_currentItemID.has_value() || m_startPending; }

    void enqueue(const QList<TransferRequest> &requests);
    void addSkipped(const QList<TransferRequest> &requests);
    void cancelCurrent();
    void cancelWaiting();
    void retryFailed();
    void clearFinished();
    // Copies the task's progress (and a failure sentence) into the current item.
    void syncCurrentProgress();

    // The names in `folder` that waiting and running items of `direction`
    // will write (downloads: local folders, uploads: remote ones). A request
    // builder counts them as taken, so two queued copies never share a
    // target.
    QSet<QString> namesTakenIn(TransferDirection direction, const QString &folder) const;

Q_SIGNALS:
    // Anything the queue bar shows: items, the current item, isRunning.
    void changed();
    void finishedCountChanged(qsizetype count);
    // The queue went idle after items ran: which sides they wrote to, so
    // a view reloads only those, once per run of the queue.
    void ranDry(bool uploaded, bool downloaded);

private:
    qsizetype count(TransferQueueItemState state) const;
    TransferQueueItem *itemWithID(const QUuid &id);
    void startNext();
    void startDeferred();
    void finishCurrent(bool success, const std::optional<QString> &message);
    void notify();
    void noteEnded(const TransferQueueItem &item);
    void reportIfIdle();

    QList<TransferQueueItem> m_items;
    FileTransferTask m_task;
    std::optional<QUuid> m_currentItemID;
    std::optional<QUuid> m_stoppingItemID; // cancelled, its batch not ended yet
    bool m_startingBatch = false;
    bool m_startPending = false; // the next start waits for the event loop
    qsizetype m_lastFinishedCount = 0;
    bool m_uploadEnded = false;
    bool m_downloadEnded = false;
};
