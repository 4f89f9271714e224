/*
 * Moves a list of items through one task: startNext hands the first waiting item's batch to
 * m_task, and the batch's callback lands in finishCurrent, which records the result and lets the
 * next one start. m_currentItemID names the running item, m_stoppingItemID a cancelled one whose
 * batch has yet to end. Both are IDs and not pointers, because the list may grow or shrink while a
 * batch runs. Listeners hear of changes through notify, and ranDry follows once nothing runs or
 * waits to start.
 */
#include "TransferQueue.h"

#include "PathText.h"

#include "ScpCommand.h"
#include "SecretWipe.h"

#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Defined by exclusion: a state added to the enum counts as ended, and so is removed by
// clearFinished, unless it is named here.
bool hasEnded(const TransferQueueItem &item)
{
    return item.state != TransferQueueItemState::waiting && item.state != TransferQueueItemState::running;
}

// A retry needs the password of a failed item only; every other item
// that ends, or goes, lets go of it.
void dropPassword(TransferQueueItem &item) { SecretWipe::wipe(item.request.password); }

} // namespace

TransferQueue::TransferQueue(QObject *parent)
    : QObject(parent)
{
    connect(&m_task, &FileTransferTask::progressChanged, this, &TransferQueue::syncCurrentProgress);
    // The queue's isRunning depends on the task's, so listeners must hear of this change even when
    // no item changed.
    connect(&m_task, &FileTransferTask::isRunningChanged, this, &TransferQueue::notify);
    // One login for a run of items to the server, not one per item.
    m_task.setKeepsSharedLogin(true);
}

TransferQueue::~TransferQueue()
{
    for (TransferQueueItem &item : m_items)
        dropPassword(item);
}

qsizetype TransferQueue::count(TransferQueueItemState state) const
{
    return std::ranges::count_if(m_items, [state](const TransferQueueItem &item) { return item.state == state; });
}

// The pointer leads into m_items and holds only until the list is next changed; null when the item
// has been removed.
TransferQueueItem *TransferQueue::itemWithID(const QUuid &id)
{
    const auto it = std::ranges::find_if(m_items, [&id](const TransferQueueItem &item) { return item.id == id; });
    return it == m_items.end() ? nullptr : &*it;
}

std::optional<TransferQueueItem> TransferQueue::currentItem() const
{
    if (!m_currentItemID)
        return std::nullopt;
    for (const TransferQueueItem &item : m_items) {
        if (item.id == *m_currentItemID)
            return item;
    }
    return std::nullopt;
}

void TransferQueue::enqueue(const QList<TransferRequest> &requests)
{
    if (requests.isEmpty())
        return;
    for (const TransferRequest &request : requests) {
        TransferQueueItem item;
        item.request = request;
        m_items.append(item);
    }
    // Listeners see the new items as waiting before one of them starts. While another batch runs,
    // startNext returns at once and finishCurrent picks them up later.
    notify();
    startNext();
}

void TransferQueue::addSkipped(const QList<TransferRequest> &requests)
{
    if (requests.isEmpty())
        return;
    for (const TransferRequest &request : requests) {
        TransferQueueItem item;
        item.request = request;
        dropPassword(item); // it never runs
        item.state = TransferQueueItemState::skipped;
        m_items.append(item);
    }
    // No startNext here, since no waiting item was added.
    notify();
}

qsizetype TransferQueue::endedCount() const { return std::ranges::count_if(m_items, hasEnded); }

void TransferQueue::cancelCurrent()
{
    if (!m_currentItemID)
        return;
    TransferQueueItem *item = itemWithID(*m_currentItemID);
    // A copy that has arrived is not cancelled while it takes its name: it
    // ends as a success a moment later, and the row says why.
    if (m_task.isPlacing()) {
        if (item && item->message != placingMessage) {
            item->message = placingMessage;
            notify();
        }
        return;
    }
    m_task.cancel();
    if (item) {
        item->state = TransferQueueItemState::cancelled;
        item->message = stoppingMessage;
        dropPassword(*item); // retryFailed() leaves a cancelled item as it is
        noteEnded(*item);
        // While the task still runs, finishCurrent settles this item's final state and text when
        // the batch ends; otherwise the cancel is final here.
        if (m_task.isRunning())
            m_stoppingItemID = item->id;
        else
            item->message = text(TransferQueueItemState::cancelled);
    }
    // Must be cleared before startNext, which returns while a current item is set. It also returns
    // while the cancelled batch is still stopping.
    m_currentItemID.reset();
    notify();
    startNext();
}

void TransferQueue::cancelWaiting()
{
    const auto waiting = [](const TransferQueueItem &item) { return item.state == TransferQueueItemState::waiting; };
    // Wiped in a pass of its own, as an item can no longer be reached once removeIf has taken it
    // out.
    for (TransferQueueItem &item : m_items) {
        if (waiting(item))
            dropPassword(item);
    }
    const qsizetype removed = m_items.removeIf(waiting);
    if (removed > 0)
        notify();
}

void TransferQueue::retryFailed()
{
    bool changedAny = false;
    for (TransferQueueItem &item : m_items) {
        if (item.state == TransferQueueItemState::failed) {
            // The item keeps its place in the list, so it runs before waiting items that were
            // added after it.
            item.state = TransferQueueItemState::waiting;
            item.progress = 0;
            item.message.reset();
            changedAny = true;
        }
    }
    if (changedAny)
        notify();
    startNext();
}

void TransferQueue::clearFinished()
{
    for (TransferQueueItem &item : m_items) {
        if (hasEnded(item))
            dropPassword(item);
    }
    // A cancelled item whose batch is still stopping counts as ended and goes too; finishCurrent
    // then finds no item under its ID and carries on.
    const qsizetype removed = m_items.removeIf(hasEnded);
    if (removed > 0)
        notify();
}

void TransferQueue::syncCurrentProgress()
{
    if (!m_currentItemID)
        return;
    TransferQueueItem *item = itemWithID(*m_currentItemID);
    if (!item)
        return;
    const double progress = m_task.progress();
    // With no error from the task the item's own message stays, such as the placing note that
    // cancelCurrent set.
    const std::optional<QString> message = m_task.errorMessage() ? m_task.errorMessage() : item->message;
    if (item->progress == progress && item->message == message)
        return;
    item->progress = progress;
    item->message = message;
    notify();
}

void TransferQueue::startNext()
{
    // Both checks are needed: after a cancel there is no current item, yet the task may still be
    // busy with the old batch.
    if (m_currentItemID || m_task.isRunning())
        return;
    const auto it = std::ranges::find_if(
        m_items, [](const TransferQueueItem &item) { return item.state == TransferQueueItemState::waiting; });
    if (it == m_items.end()) {
        // Nothing more for the server: its shared login goes.
        m_task.endSharedLogin();
        return;
    }
    it->state = TransferQueueItemState::running;
    it->progress = 0;
    it->message.reset();
    // Set before notify: a listener that enqueues more comes back into startNext, which must find
    // this item current and return.
    m_currentItemID = it->id;
    // A copy, because a listener of the notify below may change m_items, and `it` would then no
    // longer be valid.
    const TransferRequest request = it->request;
    notify();

    ScpCommand::Batch batch{request.direction, request.localPaths, {}, request.localDestination,
                            request.remoteDestination, request.recursive};
    // Remote sources alone are escaped here; local paths and both destinations go into the batch
    // as they stand.
    for (const QString &path : request.remotePaths)
        batch.remotePaths << ScpCommand::escapedRemoteSource(path);
    QPointer<TransferQueue> self(this);
    m_startingBatch = true;
    m_task.startBatch(request.server, request.password, batch, [self](const FileTransferTask::Outcome &outcome) {
        if (self)
            self->finishCurrent(outcome.succeeded, outcome.message);
    });
    m_startingBatch = false;
}

void TransferQueue::finishCurrent(bool success, const std::optional<QString> &message)
{
    // The exchange clears the ID, so a stopped batch is settled once. cancelCurrent has already
    // cleared m_currentItemID, so the block for a current item does not apply to this item.
    if (const auto stopped = std::exchange(m_stoppingItemID, std::nullopt)) {
        // The cancelled batch ended: placed anyway, or stopped.
        if (TransferQueueItem *item = itemWithID(*stopped)) {
            if (success) {
                item->state = TransferQueueItemState::succeeded;
                item->progress = 1.0;
                item->message = message ? *message + u'\n' + arrivedBeforeCancelMessage : arrivedBeforeCancelMessage;
            } else {
                item->message = text(TransferQueueItemState::cancelled);
            }
        }
    }
    if (m_currentItemID) {
        if (TransferQueueItem *item = itemWithID(*m_currentItemID)) {
            item->state = success ? TransferQueueItemState::succeeded : TransferQueueItemState::failed;
            // Success shows a full bar whatever the task last reported; a failure at 0.4 stays at
            // 0.4 until retryFailed sets it back to 0.
            item->progress = success ? 1.0 : m_task.progress();
            // A success may carry a note: what a folder copy left out.
            item->message = message;
            if (success)
                dropPassword(*item);
            noteEnded(*item);
        }
    }
    m_currentItemID.reset();
    if (m_startingBatch) {
        // Keeps isRunning true until startDeferred runs, so the gap between two items does not
        // look like an idle queue.
        m_startPending = true;
        QMetaObject::invokeMethod(this, &TransferQueue::startDeferred, Qt::QueuedConnection);
    }
    notify();
    if (!m_startingBatch) {
        // Before reportIfIdle: when another item starts, isRunning is true again and ranDry is
        // held back until the last one has ended.
        startNext();
        reportIfIdle();
    }
}

void TransferQueue::startDeferred()
{
    // Cleared before the start, not after it: a batch that fails inside startBatch sets the flag
    // again, and that must not be lost.
    m_startPending = false;
    startNext();
    if (!isRunning())
        notify(); // nothing left to start: the queue is idle now
    reportIfIdle();
}

// Failed and cancelled items count as well as successes; skipped ones never come here.
void TransferQueue::noteEnded(const TransferQueueItem &item)
{
    (item.request.direction == TransferDirection::upload ? m_uploadEnded : m_downloadEnded) = true;
}

void TransferQueue::reportIfIdle()
{
    if (isRunning() || (!m_uploadEnded && !m_downloadEnded))
        return;
    // Both flags are cleared before the signal, so items that a slot enqueues count towards a new
    // run. An upload followed by a download in one run gives a single ranDry(true, true).
    const bool uploaded = std::exchange(m_uploadEnded, false);
    const bool downloaded = std::exchange(m_downloadEnded, false);
    Q_EMIT ranDry(uploaded, downloaded);
}

QSet<QString> TransferQueue::namesTakenIn(TransferDirection direction, const QString &folder) const
{
    // Trailing slashes go from both sides, so "/data/" and "/data" are the same folder.
    const QString target = PathText::withoutTrailingSlashes(folder);
    QSet<QString> names;
    for (const TransferQueueItem &item : m_items) {
        if (item.request.direction != direction
            || (item.state != TransferQueueItemState::waiting && item.state != TransferQueueItemState::running))
            continue;
        const bool download = direction == TransferDirection::download;
        // Paths are compared as text, without asking either file system what they are. For a
        // download of "/srv/a.txt" to "/data/in", the folder "/data/in" yields "a.txt" and the
        // folder "/data" yields "in".
        const QString destination = PathText::withoutTrailingSlashes(download ? item.request.localDestination
                                                                              : item.request.remoteDestination);
        if (destination == target) {
            // Copied into the folder under the sources' own names.
            for (const QString &source : download ? item.request.remotePaths : item.request.localPaths)
                names.insert(PathText::lastComponent(source));
        } else if (const QString parent = PathText::parent(destination); !parent.isEmpty() && parent == target) {
            // Copied to a full path of its own, a renamed copy: its name
            // is taken in its folder.
            names.insert(PathText::lastComponent(destination));
        }
    }
    names.remove(QString());
    return names;
}

void TransferQueue::notify()
{
    Q_EMIT changed();
    // Counted after changed, so it includes what a listener did. The count also falls, when
    // clearFinished removes succeeded items, and that is signalled too.
    const qsizetype finished = finishedCount();
    if (finished != m_lastFinishedCount) {
        // Stored before the signal, so a notify called from a slot does not report the same count
        // again.
        m_lastFinishedCount = finished;
        Q_EMIT finishedCountChanged(finished);
    }
}
