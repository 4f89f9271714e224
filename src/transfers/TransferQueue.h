#pragma once
// The transfers of one file manager, run one batch at a time in the order
// they were added, on the one FileTransferTask the queue owns. Items stay
// after their run (for the queue bar's results, retry and clean-up) until
// clearFinished() or cancelWaiting() removes them.
//
// After cancelCurrent() the queue drains: no current item, the task still
// running until the terminated scp's exit is handled; isRunning stays true
// and the next item starts only then. The item's progress follows the
// task's progress while it runs.

#include "FileTransferTask.h"
#include "TransferQueueItem.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

class TransferQueue : public QObject
{
    Q_OBJECT
public:
    explicit TransferQueue(QObject *parent = nullptr);

    const QList<TransferQueueItem> &items() const { return m_items; }
    FileTransferTask *task() { return &m_task; }
    const FileTransferTask *task() const { return &m_task; }

    qsizetype waitingCount() const { return count(TransferQueueItemState::waiting); }
    qsizetype failedCount() const { return count(TransferQueueItemState::failed); }
    qsizetype finishedCount() const { return count(TransferQueueItemState::succeeded); }
    std::optional<TransferQueueItem> currentItem() const;
    bool isRunning() const { return m_task.isRunning() || m_currentItemID.has_value(); }

    void enqueue(const QList<TransferRequest> &requests);
    void cancelCurrent();
    void cancelWaiting();
    void retryFailed();
    void clearFinished();
    // Copies the task's progress (and a failure sentence) into the current item.
    void syncCurrentProgress();

Q_SIGNALS:
    // Anything the queue bar shows: items, the current item, isRunning.
    void changed();
    void finishedCountChanged(qsizetype count);

private:
    qsizetype count(TransferQueueItemState state) const;
    TransferQueueItem *itemWithID(const QUuid &id);
    void startNext();
    void finishCurrent(bool success, const std::optional<QString> &message);
    void notify();

    QList<TransferQueueItem> m_items;
    FileTransferTask m_task;
    std::optional<QUuid> m_currentItemID;
    qsizetype m_lastFinishedCount = 0;
};
