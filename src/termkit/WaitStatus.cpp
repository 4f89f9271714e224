#include "WaitStatus.h"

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
    return terminatingSignal(rawWaitStatus).value_or(0);
}

} // namespace WaitStatus
