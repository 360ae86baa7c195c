/*
 * Turns the kernel's per-thread CPU clock into fractional milliseconds: 2 s plus 500000 ns gives
 * 2000.5.
 */
#include "ThreadCpuClock.h"

#include <time.h>

namespace orvel::bench {

double ThreadCpuClock::nowMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace orvel::bench
