#include "PtyChild.h"

#include "ProcessDescriptor.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <system_error>
#include <unistd.h>

extern char **environ;

namespace TermKitDetail {

namespace {

// How long the end waits for output that is still in flight after the child
// was reaped; a background grandchild that keeps the pty open must not
// hold the report back for ever.
constexpr int DrainGraceMs = 300;
// While the reader is full the grace starts again, this many times at most:
// a grandchild that floods the pty for ever must not hold the end back.
constexpr int DrainGraceRounds = 10;

// A flood's buffers are given back once the terminal has been idle this long;
// at once, a flood that the GUI thread keeps up with would grow them anew
// each time it catches up.
constexpr int IdleReleaseMs = 2000;

// How long output that follows the last this closely waits to be gathered.
constexpr int GatherMs = 1;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Everything execve needs, prepared before fork: the child may only make
// async-signal-safe calls.
struct ExecStrings {
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;

    explicit ExecStrings(const QStringList &list)
    {
        storage.reserve(list.size());
        for (const QString &s : list)
            storage.push_back(s.toLocal8Bit());
        for (QByteArray &b : storage)
            pointers.push_back(b.data());
        pointers.push_back(nullptr);
    }
};

[[noreturn]] void runChild(const char *path, char *const *argv, char *const *envp, int stdoutFd, int statusFd,
                           bool raw)
{
    if (raw) {
        // As cfmakeraw, spelled out: only async-signal-safe calls here.
        struct termios tio = {};
        if (::tcgetattr(STDIN_FILENO, &tio) == 0) {
            tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                                     | IXANY | IMAXBEL);
            tio.c_oflag &= ~tcflag_t(OPOST);
            tio.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
            tio.c_cflag &= ~tcflag_t(CSIZE | PARENB);
            tio.c_cflag |= CS8;
            tio.c_cc[VMIN] = 1;
            tio.c_cc[VTIME] = 0;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &tio);
        }
    }
    if (stdoutFd >= 0)
        ::dup2(stdoutFd, STDOUT_FILENO);
    // The application may have blocked or ignored signals (SIGPIPE); the
    // client starts from the defaults.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // No descriptor of the application reaches the client.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, envp);
    int error = errno;
    if (statusFd >= 0) {
        ssize_t ignored = ::write(statusFd, &error, sizeof error);
        (void)ignored;
    }
    ::_exit(127);
}

} // namespace

PtyChild::PtyChild(QObject *parent) : QObject(parent)
{
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
        }
    });
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, &PtyChild::forceFinish);
    m_gatherTimer.setSingleShot(true);
    m_gatherTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_gatherTimer, &QTimer::timeout, this, &PtyChild::deliverOutput);
    m_idleRelease.setSingleShot(true);
    connect(&m_idleRelease, &QTimer::timeout, this, &PtyChild::releaseIdleBuffers);
    m_reapPoll.setInterval(50);
    connect(&m_reapPoll, &QTimer::timeout, this, &PtyChild::reap);
}

PtyChild::~PtyChild()
{
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    closeAll();
}

std::expected<void, QString> PtyChild::start(const Options &options)
{
    if (isActive())
        return std::unexpected(QStringLiteral("child already running"));

    QStringList argvList{options.program};
    argvList += options.arguments;
    ExecStrings argv(argvList);
    std::optional<ExecStrings> envp;
    if (options.environment)
        envp.emplace(*options.environment);
    const QByteArray path = options.program.toLocal8Bit();

    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return std::unexpected(systemError(errno));
    int outPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    if (options.separateStandardOutput && ::pipe2(outPipe, O_CLOEXEC) != 0) {
        int error = errno;
        closeFd(wakeFd);
        return std::unexpected(systemError(error));
    }
    if (options.failOnExecError && ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        int error = errno;
        closeFd(wakeFd);
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        return std::unexpected(systemError(error));
    }

    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(qMax(1, options.rows));
    ws.ws_col = static_cast<unsigned short>(qMax(1, options.columns));
    int master = -1;
    // Signals stay blocked across the fork: one sent to the child before it
    // has reset the application's handlers would otherwise run them there.
    // The child unblocks after the reset; pending signals then act as usual.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0)
        runChild(path.constData(), argv.pointers.data(),
                 envp ? envp->pointers.data() : environ, outPipe[1], statusPipe[1], options.raw);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    closeFd(outPipe[1]);
    closeFd(statusPipe[1]);
    if (pid < 0) {
        closeFd(wakeFd);
        closeFd(outPipe[0]);
        closeFd(statusPipe[0]);
        return std::unexpected(systemError(forkError));
    }

    if (statusPipe[0] >= 0) {
        int execError = 0;
        ssize_t got;
        do {
            got = ::read(statusPipe[0], &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        closeFd(statusPipe[0]);
        if (got == sizeof execError) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(master);
            closeFd(wakeFd);
            closeFd(outPipe[0]);
            return std::unexpected(systemError(execError));
        }
    }

    m_pid = pid;
    m_masterFd = master;
    m_stdoutFd = outPipe[0];
    m_waitStatus = 0;
    m_reaped = false;
    m_masterDone = false;
    m_stdoutDone = m_stdoutFd < 0;
    m_inputClosed = false;
    m_eofPending = false;
    m_terminateRequested = false;
    m_pendingWrite.clear();
    m_readerWakeFd = wakeFd;
    m_taken.clear();
    m_takenAt = 0;
    m_chainRunning = false;
    m_idleSince.invalidate();
    {
        std::lock_guard lock(m_readerLock);
        m_readerOutput.clear();
        m_deliveryPosted = false;
        m_readerEnded = false;
        m_readerStop = false;
    }

    ::fcntl(m_masterFd, F_SETFL, ::fcntl(m_masterFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_masterFd, F_SETFD, FD_CLOEXEC);
    // The reader takes no signal: the application's handlers run where they
    // always did.
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::error_code threadError;
    try {
        m_reader = std::thread(&PtyChild::readerLoop, this, m_masterFd, m_readerWakeFd);
    } catch (const std::system_error &e) {
        threadError = e.code();
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (threadError) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        closeAll();
        return std::unexpected(QString::fromStdString(threadError.message()));
    }
    m_writeNotifier = new QSocketNotifier(m_masterFd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyChild::flushWrites);
    if (m_stdoutFd >= 0) {
        ::fcntl(m_stdoutFd, F_SETFL, ::fcntl(m_stdoutFd, F_GETFL) | O_NONBLOCK);
        m_stdoutNotifier = new QSocketNotifier(m_stdoutFd, QSocketNotifier::Read, this);
        connect(m_stdoutNotifier, &QSocketNotifier::activated, this, &PtyChild::readStdout);
    }
    m_pidFd = ProcessDescriptor::open(pid);
    if (m_pidFd >= 0) {
        ::fcntl(m_pidFd, F_SETFD, FD_CLOEXEC);
        m_pidNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_pidNotifier, &QSocketNotifier::activated, this, &PtyChild::reap);
    } else {
        m_reapPoll.start();
    }
    return {};
}

// The reader thread: reads the master as the kernel hands it over, until EOF
// or EIO or until stopped. Above the cap it waits for the owning thread to
// take what is there; the owning thread is woken only when the buffer goes
// from empty to not empty, and takes it all at once.
void PtyChild::readerLoop(int masterFd, int wakeFd)
{
    ::pthread_setname_np(::pthread_self(), "pty reader");
    std::vector<char> scratch(ReadSliceBytes);
    bool full = false;
    bool drained = true; // the last read found nothing: wait in poll
    for (;;) {
        ssize_t n = -1;
        if (drained || full) {
            // A negative descriptor is left out: a full reader must not spin
            // on the hang-up that poll reports whatever it was asked.
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {full ? -1 : masterFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                quint64 count = 0;
                ssize_t ignored = ::read(wakeFd, &count, sizeof count);
                (void)ignored;
                std::lock_guard lock(m_readerLock);
                if (m_readerStop)
                    return;
                full = m_readerOutput.size() >= ReaderBufferCap;
            }
            if (ready > 0 && (full || fds[1].revents == 0))
                continue;
            drained = ready < 0;
        }
        // While the child writes, read again at once: a poll before every
        // read doubled the system calls of a flood of short lines.
        if (!drained) {
            n = ::read(masterFd, scratch.data(), scratch.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                drained = errno == EAGAIN;
                continue;
            }
        }
        // n <= 0: EOF, or EIO on the pty once every holder of the other side
        // has closed it (or poll itself failed): the end of the output.
        bool post = false;
        {
            std::lock_guard lock(m_readerLock);
            // What was read is kept even when stopping: a forced end still
            // shows it, in its place.
            if (n > 0)
                m_readerOutput.insert(m_readerOutput.end(), scratch.data(), scratch.data() + n);
            if (m_readerStop)
                return;
            if (n <= 0)
                m_readerEnded = true;
            full = m_readerOutput.size() >= ReaderBufferCap;
            post = !m_deliveryPosted;
            m_deliveryPosted = true;
        }
        if (post)
            QMetaObject::invokeMethod(this, &PtyChild::deliverOutput, Qt::QueuedConnection);
        if (n <= 0)
            return;
    }
}

std::size_t PtyChild::bufferedOutputBytes()
{
    std::lock_guard lock(m_readerLock);
    return m_readerOutput.size();
}

void PtyChild::wakeReader()
{
    if (m_readerWakeFd < 0)
        return;
    const quint64 one = 1;
    ssize_t ignored = ::write(m_readerWakeFd, &one, sizeof one);
    (void)ignored;
}

// Returns at once: the reader leaves its poll when woken.
void PtyChild::stopReader()
{
    if (!m_reader.joinable())
        return;
    {
        std::lock_guard lock(m_readerLock);
        m_readerStop = true;
    }
    wakeReader();
    m_reader.join();
}

// On the owning thread: one slice per turn of the event loop, posted again
// while anything is left, so that a flood cannot starve the GUI.
void PtyChild::deliverOutput()
{
    if (!m_chainRunning) {
        m_chainRunning = true;
        // Output again right after the last: a flood of small reads (short
        // lines come a few bytes a read). A moment's wait gathers it into
        // one chunk; parsed a read at a time, it took twice the CPU.
        if (m_idleSince.isValid() && m_idleSince.elapsed() < GatherMs) {
            m_gatherTimer.start(GatherMs);
            return;
        }
    }
    if (m_takenAt >= m_taken.size()) {
        m_taken.clear();
        m_takenAt = 0;
        bool wasFull = false;
        bool ended = false;
        {
            std::lock_guard lock(m_readerLock);
            wasFull = m_readerOutput.size() >= ReaderBufferCap;
            m_taken.swap(m_readerOutput);
            ended = m_readerEnded;
            if (m_taken.empty())
                m_deliveryPosted = false;
        }
        if (wasFull)
            wakeReader();
        if (m_taken.empty()) {
            m_chainRunning = false;
            m_idleSince.start();
            if (m_taken.capacity() > std::size_t(ReadSliceBytes))
                m_idleRelease.start(IdleReleaseMs);
            if (ended && !m_masterDone) {
                stopReader(); // it has returned: only the join is left
                m_masterDone = true;
                finishIfDrained();
            }
            return;
        }
    }
    const std::size_t n = std::min(std::size_t(ReadSliceBytes), m_taken.size() - m_takenAt);
    const QByteArray slice(m_taken.data() + m_takenAt, qsizetype(n));
    m_takenAt += n;
    const QPointer<PtyChild> alive(this);
    Q_EMIT ptyOutput(slice);
    if (alive)
        QMetaObject::invokeMethod(this, &PtyChild::deliverOutput, Qt::QueuedConnection);
}

// An idle terminal keeps no flood's buffers.
void PtyChild::releaseIdleBuffers()
{
    if (m_takenAt < m_taken.size())
        return;
    m_taken = {};
    m_takenAt = 0;
    std::lock_guard lock(m_readerLock);
    if (m_readerOutput.empty())
        m_readerOutput = {};
}

void PtyChild::readStdout()
{
    readStdoutSlice();
}

// One bounded slice per event-loop turn, so a flood cannot starve the GUI.
bool PtyChild::readStdoutSlice()
{
    if (m_stdoutFd < 0 || m_stdoutDone)
        return false;
    // One buffer for every read: a fresh slice each time cost a large
    // allocation (and its pages) for the few kilobytes a read returns.
    if (m_readBuffer.size() != ReadSliceBytes)
        m_readBuffer.resize(ReadSliceBytes);
    const ssize_t n = ::read(m_stdoutFd, m_readBuffer.data(), m_readBuffer.size());
    if (n > 0) {
        Q_EMIT standardOutput(QByteArray(m_readBuffer.constData(), qsizetype(n)));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    m_stdoutDone = true;
    if (m_stdoutNotifier)
        m_stdoutNotifier->setEnabled(false);
    finishIfDrained();
    return false;
}

void PtyChild::write(const QByteArray &bytes)
{
    if (m_pid <= 0 || m_masterFd < 0 || m_inputClosed || bytes.isEmpty())
        return;
    m_pendingWrite += bytes;
    flushWrites();
}

void PtyChild::closeInput()
{
    if (m_pid <= 0 || m_masterFd < 0 || m_inputClosed)
        return;
    m_inputClosed = true;
    m_eofPending = true;
    flushWrites();
}

void PtyChild::flushWrites()
{
    if (m_masterFd < 0)
        return;
    while (!m_pendingWrite.isEmpty()) {
        const ssize_t n = ::write(m_masterFd, m_pendingWrite.constData(), m_pendingWrite.size());
        if (n > 0) {
            m_pendingWrite.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_pendingWrite.clear(); // the terminal is gone
    }
    m_writeNotifier->setEnabled(false);
    if (m_eofPending) {
        m_eofPending = false;
        // A pty has no half-close: the end-of-file character of the child's
        // terminal settings is what a reader in canonical mode sees as EOF.
        struct termios tio = {};
        char eof = 4;
        if (::tcgetattr(m_masterFd, &tio) == 0 && tio.c_cc[VEOF] != _POSIX_VDISABLE)
            eof = static_cast<char>(tio.c_cc[VEOF]);
        ssize_t ignored = ::write(m_masterFd, &eof, 1);
        (void)ignored;
    }
}

bool PtyChild::readsHiddenLine() const
{
    // The master shares the slave's termios on Linux.
    struct termios tio = {};
    if (m_masterFd < 0 || tcgetattr(m_masterFd, &tio) != 0)
        return false;
    return !(tio.c_lflag & ECHO) && (tio.c_lflag & ICANON);
}

void PtyChild::setWindowSize(int rows, int columns)
{
    if (m_masterFd < 0)
        return;
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(qMax(1, rows));
    ws.ws_col = static_cast<unsigned short>(qMax(1, columns));
    ::ioctl(m_masterFd, TIOCSWINSZ, &ws);
}

void PtyChild::terminate(bool wholeGroup)
{
    if (m_pid <= 0)
        return;
    // A child that has already ended on its own, not yet reaped, keeps its
    // own status: the request came too late to be its cause.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid)
        return;
    m_terminateRequested = true;
    m_terminateGroup = wholeGroup;
    if (wholeGroup)
        ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    if (!m_killTimer.isActive())
        m_killTimer.start(TerminateGraceMs);
}

void PtyChild::reap()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return;
    m_waitStatus = r == m_pid ? status : 0;
    m_pid = -1;
    m_reaped = true;
    m_killTimer.stop();
    m_reapPoll.stop();
    if (m_pidNotifier) {
        m_pidNotifier->setEnabled(false);
        m_pidNotifier->deleteLater();
        m_pidNotifier = nullptr;
    }
    closeFd(m_pidFd);
    m_pendingWrite.clear();
    m_drainRounds = 0;
    if (!m_masterDone || !m_stdoutDone)
        m_drainTimer.start(DrainGraceMs);
    finishIfDrained();
}

void PtyChild::finishIfDrained()
{
    if (!m_reaped || !m_masterDone || !m_stdoutDone)
        return;
    m_drainTimer.stop();
    const int status = m_waitStatus;
    closeAll();
    Q_EMIT finished(status);
}

void PtyChild::forceFinish()
{
    if (!m_reaped)
        return;
    bool full = false;
    bool ended = false;
    {
        std::lock_guard lock(m_readerLock);
        full = m_readerOutput.size() >= ReaderBufferCap;
        ended = m_readerEnded;
    }
    // Still behind with what was read: the reader is not waiting on a pty
    // that someone else holds open, so the grace starts again.
    if (full && ++m_drainRounds < DrainGraceRounds) {
        m_drainTimer.start(DrainGraceMs);
        return;
    }
    // What is already buffered still goes out, in order and in slices; then
    // the end is reported.
    if (!ended) {
        stopReader();
        std::vector<char> rest;
        if (m_readBuffer.size() != ReadSliceBytes)
            m_readBuffer.resize(ReadSliceBytes);
        for (int i = 0; i < 64; ++i) {
            const ssize_t n = ::read(m_masterFd, m_readBuffer.data(), m_readBuffer.size());
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
            if (n > 0)
                rest.insert(rest.end(), m_readBuffer.constData(), m_readBuffer.constData() + n);
        }
        bool post = false;
        {
            std::lock_guard lock(m_readerLock);
            m_readerOutput.insert(m_readerOutput.end(), rest.begin(), rest.end());
            m_readerEnded = true;
            post = !m_deliveryPosted;
            m_deliveryPosted = true;
        }
        if (post)
            QMetaObject::invokeMethod(this, &PtyChild::deliverOutput, Qt::QueuedConnection);
    }
    for (int i = 0; i < 64 && readStdoutSlice(); ++i) {
    }
    m_stdoutDone = true;
    finishIfDrained();
}

void PtyChild::closeAll()
{
    // The reader is gone before its descriptors are closed, so that it can
    // never read one that was closed or reused.
    stopReader();
    closeFd(m_readerWakeFd);
    {
        std::lock_guard lock(m_readerLock);
        m_readerOutput = {};
    }
    m_taken = {};
    m_takenAt = 0;
    m_idleRelease.stop();
    m_gatherTimer.stop();
    for (QSocketNotifier **n : {&m_writeNotifier, &m_stdoutNotifier, &m_pidNotifier}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    closeFd(m_masterFd);
    closeFd(m_stdoutFd);
    closeFd(m_pidFd);
    m_reapPoll.stop();
    m_killTimer.stop();
    m_drainTimer.stop();
}

} // namespace TermKitDetail
