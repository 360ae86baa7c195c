/*
 * Reads and sets a CPU affinity mask, translating between the kernel's cpu_set_t and a plain list
 * of core numbers.
 */
#include "CoreAffinity.h"

#include <sched.h>

namespace orvel::bench {

std::vector<int> CoreAffinity::allowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cores;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) cores.push_back(i);
    }
    return cores;
}

void CoreAffinity::pinTo(const std::vector<int>& cores) {
    if (cores.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) CPU_SET(core, &set);
    // Threads and children created afterwards inherit this mask.
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace orvel::bench
