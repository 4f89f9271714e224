#pragma once
// What a child's raw wait status (as waitpid gives it) says: it exited with
// a code, or a signal ended it. The one reading of it in the program, so an
// exit code and a signal number are never taken for one another; and the
// one blocking wait for a child.

#include <optional>
#include <sys/types.h>

namespace WaitStatus {

// The code a child exited with; none when a signal ended it.
std::optional<int> exitCode(int rawWaitStatus);
// The signal that ended the child; none when it exited.
std::optional<int> terminatingSignal(int rawWaitStatus);
// One number for a report: the exit code, else the signal's number.
int statusNumber(int rawWaitStatus);

// Waits for the child pid to end and reaps it, through any signal that
// interrupts the wait: its raw status, 0 when there was none to reap.
int waitFor(pid_t pid);

} // namespace WaitStatus
