#pragma once
// Internal to termkit: one child process in a new pseudo-terminal, shared by
// PtyProcess and LocalProcessTerminalView. Everything it reports happens on
// the thread that owns the object (the GUI thread): output, the reaping and
// the end. Only the reads of the pty run on a thread of their own, so that
// the kernel's pty work and the reads overlap with the parsing of what came
// before; what they read waits in a bounded buffer for the owning thread.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <expected>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

class QSocketNotifier;

namespace TermKitDetail {

class PtyChild : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString program;           // absolute path, also argv[0]
        QStringList arguments;     // argv[1..]
        std::optional<QStringList> environment; // NAME=value; none: inherit
        int rows = 24;
        int columns = 80;
        bool separateStandardOutput = false; // fd 1 on a pipe of its own
        // true: the pty is raw both ways: no echo, no line editing, no
        // signals, no flow control (^S, ^Q), no CR or LF rewritten on input
        // or output; every byte passes as it is (for a child that carries
        // another protocol's bytes, such as nc carrying Telnet).
        bool raw = false;
        // true: a failed execve fails start() at once and leaves no child;
        // false: the child ends at once with status 127.
        bool failOnExecError = false;
    };

    explicit PtyChild(QObject *parent = nullptr);
    ~PtyChild() override;

    std::expected<void, QString> start(const Options &options);
    bool isRunning() const { return m_pid > 0; }
    bool isActive() const { return m_masterFd >= 0; } // until finished is emitted
    pid_t pid() const { return m_pid; }

    void write(const QByteArray &bytes);
    void closeInput();
    void setWindowSize(int rows, int columns);
    // The pty's line discipline reads a line without echoing it (echo off,
    // canonical input on), as a password reader sets it before its prompt.
    bool readsHiddenLine() const;
    // SIGTERM (to the process group when asked), then SIGKILL after the grace.
    void terminate(bool wholeGroup);
    bool terminatedByRequest() const { return m_terminateRequested; }

    // What the reader has read and this thread not yet taken; while the
    // reader runs, at most ReaderBufferCap and one read more.
    std::size_t bufferedOutputBytes();

    static constexpr int TerminateGraceMs = 1500;
    // The most one ptyOutput carries, so that keys and paints get their
    // turn between two chunks of a flood.
    static constexpr qsizetype ReadSliceBytes = 64 * 1024;
    // What the reader keeps for the owning thread before it stops reading:
    // a child that floods then blocks in its write, as on a slow terminal.
    static constexpr std::size_t ReaderBufferCap = 1024 * 1024;

Q_SIGNALS:
    void ptyOutput(const QByteArray &chunk);
    void standardOutput(const QByteArray &chunk);
    void finished(int rawWaitStatus);

private:
    void readerLoop(int masterFd, int wakeFd);
    void stopReader();
    void deliverOutput();
    void wakeReader();
    void releaseIdleBuffers();
    void readStdout();
    bool readStdoutSlice();
    void flushWrites();
    void reap();
    void finishIfDrained();
    void forceFinish();
    void closeAll();

    pid_t m_pid = -1;
    int m_masterFd = -1;
    int m_stdoutFd = -1;
    int m_pidFd = -1;
    int m_waitStatus = 0;
    int m_drainRounds = 0;
    bool m_reaped = false;
    bool m_masterDone = false;
    bool m_stdoutDone = true;
    bool m_inputClosed = false;
    bool m_eofPending = false;
    bool m_terminateRequested = false;
    bool m_terminateGroup = false;
    QByteArray m_pendingWrite;
    QByteArray m_readBuffer;

    // Shared with the reader thread, under m_readerLock.
    std::mutex m_readerLock;
    std::vector<char> m_readerOutput;
    bool m_deliveryPosted = false; // a deliverOutput is queued, waits or runs
    bool m_readerEnded = false;    // EOF or EIO read, or the reader was stopped
    bool m_readerStop = false;
    // Owned by this thread: the eventfd that wakes the reader out of its poll
    // (to stop, or to read again after a full buffer), and what was taken
    // from the reader and not yet emitted.
    int m_readerWakeFd = -1;
    std::thread m_reader;
    std::vector<char> m_taken;
    std::size_t m_takenAt = 0;

    QSocketNotifier *m_writeNotifier = nullptr;
    QSocketNotifier *m_stdoutNotifier = nullptr;
    QSocketNotifier *m_pidNotifier = nullptr;
    QTimer m_reapPoll;   // only where pidfd_open is missing
    QTimer m_killTimer;
    QTimer m_drainTimer; // a grandchild may hold the pty open forever
    QTimer m_idleRelease;
    QTimer m_gatherTimer;
    QElapsedTimer m_idleSince;  // since the last output was delivered
    bool m_chainRunning = false; // deliverOutput runs, waits or is queued
};

} // namespace TermKitDetail
