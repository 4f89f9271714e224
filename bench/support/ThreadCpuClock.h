#pragma once
// The calling thread's own CPU time in milliseconds: a stall in wall time
// may be the scheduler's or another program's, this part is the thread's.

#include <ctime>

inline double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
