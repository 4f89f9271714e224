#pragma once
// Internal to termkit: the reader of a pty's master side. The reads run on
// a thread of their own, so that the kernel's pty work and the reads overlap
// with the parsing of what came before; what they read waits in a bounded
// buffer and is handed over on the thread that owns this object, a slice
// per turn of its event loop.
//
//     PtyReader reader;
//     connect(&reader, &PtyReader::output, ...);   // slices, in order
//     connect(&reader, &PtyReader::ended, ...);    // after the last slice
//     reader.start(masterFd);                      // the caller keeps the fd

#include "FileDescriptor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <expected>
#include <mutex>
#include <thread>
#include <vector>

namespace TermKitDetail {

class PtyReader : public QObject
{
    Q_OBJECT
public:
    // The most one output() carries, so that keys and paints get their
    // turn between two chunks of a flood.
    static constexpr qsizetype SliceBytes = 64 * 1024;
    // What the thread keeps for the owning thread before it stops reading:
    // a child that floods then blocks in its write, as on a slow terminal.
    static constexpr std::size_t BufferCap = 1024 * 1024;
    // How long output that follows the last this closely waits to be gathered.
    static constexpr int GatherMs = 1;

    explicit PtyReader(QObject *parent = nullptr);
    ~PtyReader() override;

    // Reads masterFd (non-blocking, and open until stop() returns).
    std::expected<void, QString> start(int masterFd);
    // Joins the thread and drops what was not handed over: nothing more
    // comes, ended() neither.
    void stop();
    // The thread stops now; what it read and what the master still holds
    // at once is handed over as usual, and then ended() comes.
    void endNow();

    bool isFull();
    // What was read and not yet taken; while reading, at most BufferCap and
    // one read more.
    std::size_t bufferedBytes();

Q_SIGNALS:
    void output(const QByteArray &chunk);
    // EOF or EIO (or endNow()), and everything before it handed over.
    void ended();

private:
    void run(int masterFd, int wakeFd);
    void stopThread();
    void wake();
    void post();
    void deliver();
    void releaseIdleBuffers();

    int m_masterFd = -1;
    // Shared with the thread, under m_lock.
    std::mutex m_lock;
    std::vector<char> m_buffer;
    bool m_deliveryPosted = false; // a deliver() is queued, waits or runs
    bool m_threadEnded = false;    // EOF or EIO read, or endNow()
    bool m_stop = false;
    // Owned by this thread: the eventfd that wakes the thread out of its poll
    // (to stop, or to read again after a full buffer), and what was taken
    // from the thread and not yet handed over.
    FileDescriptor m_wake;
    std::thread m_thread;
    std::vector<char> m_taken;
    std::size_t m_takenAt = 0;
    bool m_endReported = false;

    QTimer m_idleRelease;
    QTimer m_gatherTimer;
    QElapsedTimer m_idleSince;   // since the last slice was handed over
    bool m_chainRunning = false; // deliver() runs, waits or is queued
};

} // namespace TermKitDetail
