/*
 * Reads one figure from a process's status file under /proc and lifts this process's own
 * descriptor limit; the two functions share no state.
 */
#include "ProcessResources.h"

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

namespace orvel::server::test {

long ProcessResources::statusKb(long pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The field must open the line; strtol then skips the blanks after it and stops at the
        // unit.
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
        }
    }
    return -1;
}

void ProcessResources::raiseFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace orvel::server::test
