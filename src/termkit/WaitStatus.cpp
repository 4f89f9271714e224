/*
 * Decodes a raw wait status with two mutually exclusive tests, exit before signal; waitFor blocks
 * to obtain one.
 */
#include "WaitStatus.h"

#include <cerrno>
#include <sys/wait.h>

namespace WaitStatus {

std::optional<int> exitCode(int rawWaitStatus)
{
    if (WIFEXITED(rawWaitStatus))
        return WEXITSTATUS(rawWaitStatus);
    return std::nullopt;
}

std::optional<int> terminatingSignal(int rawWaitStatus)
{
    if (WIFSIGNALED(rawWaitStatus))
        return WTERMSIG(rawWaitStatus);
    return std::nullopt;
}

int statusNumber(int rawWaitStatus)
{
    if (const auto code = exitCode(rawWaitStatus))
        return *code;
    // SIGKILL gives 9, just as exit code 9 does.
    return terminatingSignal(rawWaitStatus).value_or(0);
}

int waitFor(pid_t pid)
{
    int status = 0;
    // Only EINTR retries; the 0 returned after another error, such as ECHILD, decodes as exit code
    // 0.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 0;
    return status;
}

} // namespace WaitStatus
