// The CPU time of the calling thread, which the benchmarks time their work
// on: other threads and other processes on the machine do not count.
#pragma once

#include <time.h>

inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
