#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::bench {

// The orvel-server binary as a child process listening on a port of the system's choice, its
// stderr appended to a file; killed when this goes. Qt-free, so that it costs the load tools
// nothing beside the server.
class ServerChild {
  public:
    // Starts the binary on `dataDir` with exactly the settings of `environment` ("NAME=value"),
    // its stderr going to `log`; pinned to `cores` when any are given.
    ServerChild(const std::filesystem::path& dataDir, std::filesystem::path log,
                const std::vector<std::string>& environment, const std::vector<int>& cores = {});
    ~ServerChild();
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // The port from the start line, or 0 when none came within 15 s.
    int waitForPort() const;
    pid_t pid() const { return pid_; }
    const std::filesystem::path& log() const { return log_; }

    // Ends it at once, as a crash would.
    void killHard();
    // Asks it to shut down and waits until it has.
    void stop();

  private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

}  // namespace orvel::bench
