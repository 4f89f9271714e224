#include "PtyChild.h"

#include "ProcessDescriptor.h"
#include "WaitStatus.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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

// Both ends close-on-exec; false with errno set.
bool makePipe(FileDescriptor &readEnd, FileDescriptor &writeEnd)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What execve would refuse, as the file system shows it now: the error it
// would give, else 0. Asked before fork, so that the usual failures (a
// missing client, a path that is no program) are known without waiting
// for the child.
int cannotExecute(const char *path)
{
    if (::access(path, X_OK) != 0)
        return errno;
    struct stat st = {};
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        return EACCES;
    return 0;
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

// terminalFd is the pty's slave side, or /dev/null when the child runs
// without a terminal.
[[noreturn]] void runChild(const char *path, char *const *argv, char *const *envp, int terminalFd,
                           bool pseudoTerminal, int stdoutFd, int statusFd, bool raw)
{
    // As login_tty: a session of its own whose controlling terminal is the pty.
    ::setsid();
    if (pseudoTerminal)
        ::ioctl(terminalFd, TIOCSCTTY, 0);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(terminalFd, fd);
    if (raw && pseudoTerminal) {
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
    connect(&m_killTimer, &QTimer::timeout, this, &PtyChild::kill);
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, &PtyChild::forceFinish);
    connect(&m_reader, &PtyReader::output, this, &PtyChild::ptyOutput);
    connect(&m_reader, &PtyReader::ended, this, [this] {
        m_masterDone = true;
        finishIfDrained();
    });
    m_reapPoll.setInterval(50);
    connect(&m_reapPoll, &QTimer::timeout, this, &PtyChild::reap);
}

PtyChild::~PtyChild()
{
    if (m_pid > 0) {
        kill();
        WaitStatus::waitFor(m_pid);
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

    if (options.failOnExecError) {
        if (const int error = cannotExecute(path.constData()))
            return std::unexpected(systemError(error));
    }
    const bool pty = options.pseudoTerminal;
    FileDescriptor outRead, outWrite, statusRead, statusWrite;
    if ((options.separateStandardOutput || !pty) && !makePipe(outRead, outWrite))
        return std::unexpected(systemError(errno));
    if (options.failOnExecError && !makePipe(statusRead, statusWrite))
        return std::unexpected(systemError(errno));

    FileDescriptor masterFd, terminalFd;
    if (pty) {
        struct winsize ws = {};
        ws.ws_row = static_cast<unsigned short>(qMax(1, options.rows));
        ws.ws_col = static_cast<unsigned short>(qMax(1, options.columns));
        int master = -1, terminal = -1;
        if (::openpty(&master, &terminal, nullptr, nullptr, &ws) != 0)
            return std::unexpected(systemError(errno));
        masterFd.reset(master);
        terminalFd.reset(terminal);
    } else {
        terminalFd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!terminalFd)
            return std::unexpected(systemError(errno));
    }
    // Signals stay blocked across the fork: one sent to the child before it
    // has reset the application's handlers would otherwise run them there.
    // The child unblocks after the reset; pending signals then act as usual.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // vfork, not fork: a fork copies the page tables of the whole
    // application on the GUI thread, milliseconds for every ssh and scp run;
    // this parent waits only until the child has exec'd. The child touches
    // nothing but what was prepared above, with async-signal-safe calls.
    const pid_t pid = ::vfork();
    if (pid == 0)
        runChild(path.constData(), argv.pointers.data(), envp ? envp->pointers.data() : environ, terminalFd.get(), pty,
                 outWrite.get(), statusWrite.get(), options.raw);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    terminalFd.reset();
    outWrite.reset();
    statusWrite.reset();
    if (pid < 0)
        return std::unexpected(systemError(forkError));

    if (masterFd) {
        ::fcntl(masterFd.get(), F_SETFL, ::fcntl(masterFd.get(), F_GETFL) | O_NONBLOCK);
        ::fcntl(masterFd.get(), F_SETFD, FD_CLOEXEC);
        if (auto reading = m_reader.start(masterFd.get()); !reading) {
            ::kill(pid, SIGKILL);
            WaitStatus::waitFor(pid);
            return std::unexpected(reading.error());
        }
    }
    m_pid = pid;
    m_master = std::move(masterFd);
    m_stdout = std::move(outRead);
    m_waitStatus = 0;
    m_reaped = false;
    m_masterDone = !m_master;
    m_stdoutDone = !m_stdout;
    m_inputClosed = false;
    m_eofPending = false;
    m_terminateRequested = false;
    m_pendingWrite.clear();
    m_execFailure.reset();

    // The child writes execve's error here, or closes it by execing: read
    // when it comes, never waited for.
    if (statusRead) {
        ::fcntl(statusRead.get(), F_SETFL, ::fcntl(statusRead.get(), F_GETFL) | O_NONBLOCK);
        m_execStatus = std::move(statusRead);
        m_execStatusNotifier = new QSocketNotifier(m_execStatus.get(), QSocketNotifier::Read, this);
        connect(m_execStatusNotifier, &QSocketNotifier::activated, this, &PtyChild::readExecStatus);
    }

    if (m_master) {
        m_writeNotifier = new QSocketNotifier(m_master.get(), QSocketNotifier::Write, this);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyChild::flushWrites);
    }
    if (m_stdout) {
        ::fcntl(m_stdout.get(), F_SETFL, ::fcntl(m_stdout.get(), F_GETFL) | O_NONBLOCK);
        m_stdoutNotifier = new QSocketNotifier(m_stdout.get(), QSocketNotifier::Read, this);
        connect(m_stdoutNotifier, &QSocketNotifier::activated, this, &PtyChild::readStdout);
    }
    m_pidFd.reset(ProcessDescriptor::open(pid));
    if (m_pidFd) {
        ::fcntl(m_pidFd.get(), F_SETFD, FD_CLOEXEC);
        m_pidNotifier = new QSocketNotifier(m_pidFd.get(), QSocketNotifier::Read, this);
        connect(m_pidNotifier, &QSocketNotifier::activated, this, &PtyChild::reap);
    } else {
        m_reapPoll.start();
    }
    return {};
}

std::size_t PtyChild::bufferedOutputBytes()
{
    return m_reader.bufferedBytes();
}

void PtyChild::readStdout()
{
    readStdoutSlice();
}

// One bounded slice per event-loop turn, so a flood cannot starve the GUI.
bool PtyChild::readStdoutSlice()
{
    if (!m_stdout || m_stdoutDone)
        return false;
    // One buffer for every read: a fresh slice each time cost a large
    // allocation (and its pages) for the few kilobytes a read returns.
    if (m_readBuffer.size() != ReadSliceBytes)
        m_readBuffer.resize(ReadSliceBytes);
    const ssize_t n = ::read(m_stdout.get(), m_readBuffer.data(), m_readBuffer.size());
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

void PtyChild::readExecStatus()
{
    if (!m_execStatus)
        return;
    int error = 0;
    ssize_t got;
    do {
        got = ::read(m_execStatus.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN)
        return;
    // One write of a few bytes arrives whole; end of file: the exec worked.
    if (got == sizeof error)
        m_execFailure = systemError(error);
    m_execStatusNotifier->setEnabled(false);
    m_execStatusNotifier->deleteLater();
    m_execStatusNotifier = nullptr;
    m_execStatus.reset();
}

void PtyChild::write(const QByteArray &bytes)
{
    if (m_pid <= 0 || !m_master || m_inputClosed || bytes.isEmpty())
        return;
    m_pendingWrite += bytes;
    flushWrites();
}

void PtyChild::closeInput()
{
    if (m_pid <= 0 || !m_master || m_inputClosed)
        return;
    m_inputClosed = true;
    m_eofPending = true;
    flushWrites();
}

void PtyChild::flushWrites()
{
    if (!m_master)
        return;
    while (!m_pendingWrite.isEmpty()) {
        const ssize_t n = ::write(m_master.get(), m_pendingWrite.constData(), m_pendingWrite.size());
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
        if (::tcgetattr(m_master.get(), &tio) == 0 && tio.c_cc[VEOF] != _POSIX_VDISABLE)
            eof = static_cast<char>(tio.c_cc[VEOF]);
        ssize_t ignored = ::write(m_master.get(), &eof, 1);
        (void)ignored;
    }
}

bool PtyChild::readsHiddenLine() const
{
    // The master shares the slave's termios on Linux.
    struct termios tio = {};
    if (!m_master || tcgetattr(m_master.get(), &tio) != 0)
        return false;
    return !(tio.c_lflag & ECHO) && (tio.c_lflag & ICANON);
}

void PtyChild::setWindowSize(int rows, int columns)
{
    if (!m_master)
        return;
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(qMax(1, rows));
    ws.ws_col = static_cast<unsigned short>(qMax(1, columns));
    ::ioctl(m_master.get(), TIOCSWINSZ, &ws);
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

void PtyChild::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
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
    m_pidFd.reset();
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
    // The child is reaped: what it wrote of a failed execve is there.
    readExecStatus();
    const int status = m_waitStatus;
    closeAll();
    Q_EMIT finished(status);
}

void PtyChild::forceFinish()
{
    if (!m_reaped)
        return;
    // Still behind with what was read: the reader is not waiting on a pty
    // that someone else holds open, so the grace starts again.
    if (m_reader.isFull() && ++m_drainRounds < DrainGraceRounds) {
        m_drainTimer.start(DrainGraceMs);
        return;
    }
    // What is already buffered still goes out, in order and in slices; then
    // the end is reported.
    m_reader.endNow();
    for (int i = 0; i < 64 && readStdoutSlice(); ++i) {
    }
    m_stdoutDone = true;
    finishIfDrained();
}

void PtyChild::closeAll()
{
    // The reader is gone before the master is closed, so that it can never
    // read a descriptor that was closed or reused.
    m_reader.stop();
    for (QSocketNotifier **n : {&m_writeNotifier, &m_stdoutNotifier, &m_pidNotifier, &m_execStatusNotifier}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    m_master.reset();
    m_stdout.reset();
    m_pidFd.reset();
    m_execStatus.reset();
    m_reapPoll.stop();
    m_killTimer.stop();
    m_drainTimer.stop();
}

} // namespace TermKitDetail
