#pragma once
// A process descriptor (pidfd) of a child: it becomes readable when the
// child ends, and a signal sent through it can never reach another process
// that took a reaped child's number. The descriptor is close-on-exec.
//
//   const int fd = ProcessDescriptor::open(pid); // -1 and errno: none
//   ProcessDescriptor::sendSignal(fd, SIGTERM);

#include <sys/types.h>

namespace ProcessDescriptor {

// -1 with errno set when the kernel gives none (ENOSYS where it has no
// process descriptors).
int open(pid_t pid);

// False with errno set when the signal was not sent; nothing for fd < 0.
bool sendSignal(int fd, int signal);

} // namespace ProcessDescriptor
