/*
 * Forks and execs the server binary, learns its port by polling the log its stderr is appended to,
 * and ends it by signal. The constructor returns without waiting for the server, so waitForPort()
 * comes before any connection. Both ways of ending it reap the child.
 */
#include "ServerChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "CoreAffinity.h"

namespace orvel::bench {

ServerChild::ServerChild(const std::filesystem::path& dataDir, std::filesystem::path log,
                         const std::vector<std::string>& environment, const std::vector<int>& cores)
    : log_(std::move(log)) {
    // What the child needs is built before the fork, leaving it nothing to allocate before execle;
    // the null pointer ends the environment list.
    const std::string data = dataDir.string();
    const std::string logPath = log_.string();
    std::vector<const char*> env;
    for (const auto& setting : environment) env.push_back(setting.c_str());
    env.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        CoreAffinity::pinTo(cores);
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::execle(ORVEL_SERVER_BINARY, ORVEL_SERVER_BINARY, "--listen", "127.0.0.1:0", "--data",
                 data.c_str(), static_cast<char*>(nullptr), env.data());
        ::_exit(127);
    }
}

ServerChild::~ServerChild() {
    killHard();
}

int ServerChild::waitForPort() const {
    using Clock = std::chrono::steady_clock;
    // The space after the digits keeps a half-written line from matching with a truncated port.
    static const std::regex line(R"(listening on 127\.0\.0\.1:(\d+) )");
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        std::smatch match;
        if (std::regex_search(all, match, line)) return std::stoi(match[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

void ServerChild::killHard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Makes a later call, the destructor's included, return before it signals a reaped pid.
    pid_ = -1;
}

void ServerChild::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace orvel::bench
