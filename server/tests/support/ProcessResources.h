#pragma once

#include <string>

namespace orvel::server::test {

// What a process holds, as the kernel counts it: the memory of a server under test, and the
// descriptors this process may open for crowds of connections.
class ProcessResources {
  public:
    // A field of /proc/<pid>/status in kB ("VmHWM:", "VmRSS:"); -1 when absent.
    static long statusKb(long pid, const std::string& field);
    // Raises this process's limit of open descriptors to the hard limit.
    static void raiseFileLimit();
};

}  // namespace orvel::server::test
