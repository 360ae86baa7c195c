#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DataDirectory.h"
#include "Log.h"
#include "Server.h"
#include "ServerConfig.h"
#include "SignalWatcher.h"

using namespace orvel::server;

namespace {

constexpr int kExitUsage = 2;

const char* signalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "signal";
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every later thread inherits the blocked signals.
    SignalWatcher signals;
    // A client that hangs up mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed =
        ServerConfig::parse(args, [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        });
    if (parsed.action == ConfigParseResult::Action::ShowHelp) {
        std::fputs(ServerConfig::usage().c_str(), stdout);
        return 0;
    }
    if (parsed.action == ConfigParseResult::Action::Fail) {
        logLine("orvel-server: " + parsed.error);
        logLine("Try 'orvel-server --help'.");
        return kExitUsage;
    }

    ServerConfig config = *parsed.config;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(config.dataDir, ec);
    if (!ec) config.dataDir = absolute.lexically_normal();
    if (auto problem = DataDirectory::prepare(config.dataDir)) {
        logLine("orvel-server: data folder: " + *problem);
        return EXIT_FAILURE;
    }
    if (DataDirectory::isOpenToOthers(config.dataDir)) {
        logLine("orvel-server: warning: other users can open the data folder " +
                config.dataDir.string() + "; consider chmod 700");
    }

    Server server(config);
    const int port = server.bind();
    if (port < 0) {
        logLine("orvel-server: cannot listen on " + config.listenAddress(config.port) +
                " (address in use or not available here)");
        return EXIT_FAILURE;
    }
    logLine("orvel-server listening on " + config.listenAddress(port) +
            " data=" + config.dataDir.string());

    signals.start([&server](int signal) {
        logLine(std::string("orvel-server: ") + signalName(signal) +
                ", stopping after the requests in progress");
        server.stop();
    });
    const bool clean = server.run();
    signals.stop();

    if (!clean) {
        logLine("orvel-server: the listener failed");
        return EXIT_FAILURE;
    }
    logLine("orvel-server stopped");
    return 0;
}
