#include "PtyChild.h"

#include "ProcessDescriptor.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace TermKitDetail {

namespace {

// How long the end waits for output that is still in flight after the child
// was reaped; a background grandchild that keeps the pty open must not
// hold the report back for ever.
constexpr int DrainGraceMs = 300;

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

    int outPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    if (options.separateStandardOutput && ::pipe2(outPipe, O_CLOEXEC) != 0)
        return std::unexpected(systemError(errno));
    if (options.failOnExecError && ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        int error = errno;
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

    ::fcntl(m_masterFd, F_SETFL, ::fcntl(m_masterFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_masterFd, F_SETFD, FD_CLOEXEC);
    m_readNotifier = new QSocketNotifier(m_masterFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyChild::readMaster);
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

void PtyChild::readMaster()
{
    readFrom(m_masterFd, m_masterDone, m_readNotifier, &PtyChild::ptyOutput);
}

void PtyChild::readStdout()
{
    readFrom(m_stdoutFd, m_stdoutDone, m_stdoutNotifier, &PtyChild::standardOutput);
}

// One bounded slice per event-loop turn, so a flood cannot starve the GUI.
bool PtyChild::readFrom(int fd, bool &done, QSocketNotifier *notifier, void (PtyChild::*deliver)(const QByteArray &))
{
    if (fd < 0 || done)
        return false;
    // One buffer for every read: a fresh slice each time cost a large
    // allocation (and its pages) for the few kilobytes a pty read returns.
    if (m_readBuffer.size() != ReadSliceBytes)
        m_readBuffer.resize(ReadSliceBytes);
    const ssize_t n = ::read(fd, m_readBuffer.data(), m_readBuffer.size());
    if (n > 0) {
        Q_EMIT(this->*deliver)(QByteArray(m_readBuffer.constData(), qsizetype(n)));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    // EOF, or EIO on the pty: every holder of the other side has closed it.
    done = true;
    if (notifier)
        notifier->setEnabled(false);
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
    // What is already buffered still goes out; then the end is reported.
    for (int i = 0; i < 64 && readFrom(m_masterFd, m_masterDone, m_readNotifier, &PtyChild::ptyOutput); ++i) {
    }
    for (int i = 0; i < 64 && readFrom(m_stdoutFd, m_stdoutDone, m_stdoutNotifier, &PtyChild::standardOutput); ++i) {
    }
    m_masterDone = true;
    m_stdoutDone = true;
    finishIfDrained();
}

void PtyChild::closeAll()
{
    for (QSocketNotifier **n : {&m_readNotifier, &m_writeNotifier, &m_stdoutNotifier, &m_pidNotifier}) {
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
