#include "RDPHelperLaunch.h"

#include "ProcessDescriptor.h"
#include "WaitStatus.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr auto reapGrace = std::chrono::seconds(5);
constexpr auto reapPoll = std::chrono::milliseconds(20);

// A pipe whose both ends sit above the standard descriptors, so the
// child's dup2 onto 0 and 1 never meets one of them. Both ends
// close-on-exec; false with errno set.
bool makePipe(FileDescriptor &readEnd, FileDescriptor &writeEnd)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    FileDescriptor ends[2] = {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    for (FileDescriptor &end : ends) {
        if (end.get() > 2)
            continue;
        const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            return false;
        end.reset(moved);
    }
    readEnd = std::move(ends[0]);
    writeEnd = std::move(ends[1]);
    return true;
}

} // namespace

namespace RDPHelperLaunch {

QString defaultHelperPath() { return QCoreApplication::applicationDirPath() + u"/QuellmarkRDP"_s; }

QString systemOpenSSLModules() { return QStringLiteral(QM_OPENSSL_MODULES); }

QStringList environment(const QString &home, const QString &modulesFolder)
{
    return {u"PATH=/usr/bin:/bin"_s,       u"LANG=C"_s, u"HOME="_s + home, u"WLOG_LEVEL=OFF"_s,
            u"OPENSSL_MODULES="_s + modulesFolder, u"OPENSSL_CONF=/dev/null"_s};
}

void ignoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

std::expected<Process, int> spawn(const QString &program, const QStringList &environment)
{
    FileDescriptor childInput, input, output, childOutput;
    if (!makePipe(childInput, input) || !makePipe(output, childOutput))
        return std::unexpected(errno ? errno : EMFILE);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever the application holds open (sockets, the keyring's bus,
    // other helpers' pipes) stays out of the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> variables;
    variables.reserve(size_t(environment.size()));
    for (const QString &variable : environment)
        variables.push_back(variable.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    childInput.reset();
    childOutput.reset();
    if (result != 0)
        return std::unexpected(result);
    FileDescriptor pidfd(ProcessDescriptor::open(pid));
    if (!pidfd) {
        // Without a safe handle the helper could not be stopped later.
        const int error = errno;
        ::kill(pid, SIGKILL);
        std::thread([pid] { reap(pid); }).detach();
        return std::unexpected(error);
    }
    return Process{pid, std::move(input), std::move(output), std::move(pidfd)};
}

void terminate(int pidfd) { ProcessDescriptor::sendSignal(pidfd, SIGTERM); }

void reap(pid_t pid)
{
    if (pid <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + reapGrace;
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(reapPoll);
    }
    ::kill(pid, SIGKILL);
    WaitStatus::waitFor(pid);
}

} // namespace RDPHelperLaunch
