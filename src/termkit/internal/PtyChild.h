#pragma once
// Internal to termkit: one child process in a new pseudo-terminal, shared by
// PtyProcess and LocalProcessTerminalView (and, without the terminal, by
// PipeProcess): it forks and execs the child, writes to it and reaps it; the
// pty's output comes through a PtyReader.
// Everything it reports happens on the thread that owns the object (the GUI
// thread): output, the reaping and the end.

#include "FileDescriptor.h"
#include "PtyReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <expected>
#include <optional>
#include <sys/types.h>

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
        // true: a program the file system shows cannot be run (missing, not
        // executable, a folder) fails start() at once and leaves no child;
        // an execve that fails all the same ends the child with status 127
        // and execFailure() says why. false: the child ends at once with 127.
        // Either way start() never waits for the child.
        bool failOnExecError = false;
        // false: no terminal at all: standard input and standard error are
        // /dev/null and standard output is the pipe (separateStandardOutput
        // is implied). The child still leads a session and a process group
        // of its own, so that the kills reach what it started.
        bool pseudoTerminal = true;
    };

    explicit PtyChild(QObject *parent = nullptr);
    ~PtyChild() override;

    std::expected<void, QString> start(const Options &options);
    bool isRunning() const { return m_pid > 0; }
    bool isActive() const { return m_master || m_stdout; } // until finished is emitted
    pid_t pid() const { return m_pid; }

    void write(const QByteArray &bytes);
    void closeInput();
    void setWindowSize(int rows, int columns);
    // The pty's line discipline reads a line without echoing it (echo off,
    // canonical input on), as a password reader sets it before its prompt.
    bool readsHiddenLine() const;
    // SIGTERM (to the process group when asked), then SIGKILL after the grace.
    void terminate(bool wholeGroup);
    // SIGKILL to the child's process group now; finished follows as usual.
    void kill();
    bool terminatedByRequest() const { return m_terminateRequested; }

    // From finished on: the system's description of why execve failed (with
    // failOnExecError), else nothing.
    const std::optional<QString> &execFailure() const { return m_execFailure; }

    // What the reader has read and this thread not yet taken; while the
    // reader runs, at most ReaderBufferCap and one read more.
    std::size_t bufferedOutputBytes();

    static constexpr int TerminateGraceMs = 1500;
    // The most one ptyOutput carries, so that keys and paints get their
    // turn between two chunks of a flood.
    static constexpr qsizetype ReadSliceBytes = PtyReader::SliceBytes;
    // What the reader keeps for the owning thread before it stops reading:
    // a child that floods then blocks in its write, as on a slow terminal.
    static constexpr std::size_t ReaderBufferCap = PtyReader::BufferCap;
    // How long output that closely follows other output waits to be handed over.
    static constexpr int OutputGatherMs = PtyReader::GatherMs;

Q_SIGNALS:
    void ptyOutput(const QByteArray &chunk);
    void standardOutput(const QByteArray &chunk);
    void finished(int rawWaitStatus);

private:
    void readStdout();
    void readExecStatus();
    bool readStdoutSlice();
    void flushWrites();
    void reap();
    void finishIfDrained();
    void forceFinish();
    void closeAll();

    pid_t m_pid = -1;
    FileDescriptor m_master;
    FileDescriptor m_stdout;
    FileDescriptor m_pidFd;
    FileDescriptor m_execStatus; // the child writes execve's errno here
    std::optional<QString> m_execFailure;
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

    PtyReader m_reader;

    QSocketNotifier *m_writeNotifier = nullptr;
    QSocketNotifier *m_stdoutNotifier = nullptr;
    QSocketNotifier *m_pidNotifier = nullptr;
    QSocketNotifier *m_execStatusNotifier = nullptr;
    QTimer m_reapPoll;   // only where pidfd_open is missing
    QTimer m_killTimer;
    QTimer m_drainTimer; // a grandchild may hold the pty open forever
};

} // namespace TermKitDetail
