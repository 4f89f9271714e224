#include "ProcessDescriptor.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessDescriptor {

// By system call: Debian 12's <sys/pidfd.h> lacks the C linkage for C++.
int open(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool sendSignal(int fd, int signal)
{
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
#else
    (void)signal;
    errno = ENOSYS;
    return false;
#endif
}

} // namespace ProcessDescriptor
