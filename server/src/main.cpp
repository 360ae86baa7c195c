#include <sys/resource.h>
#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <memory>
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
// Another process holds the data folder (scripts/run tells this from a failure to start).
constexpr int kExitDataInUse = 3;

// Says where speech, polish and spell review go, so that whoever starts the server knows what
// it will do without a key. Never shows the key.
void logEngines(const ServerConfig& config) {
    const bool hasKey = !config.upstreamKey.empty();
    if (config.sttEngine == SttEngine::Local) {
        logLine(std::string("orvel-server: speech engine local (pocketsphinx, English only") +
                (config.sttEngineChosen ? ")" : ", because XAI_API_KEY is not set)"));
    } else {
        logLine("orvel-server: speech engine upstream " + config.upstreamUrl +
                (hasKey ? "" : " (XAI_API_KEY is not set: speech answers 503)"));
    }
    if (hasKey) {
        logLine("orvel-server: polish and spell review upstream " + config.upstreamUrl);
    } else {
        logLine("orvel-server: polish and spell review answer 503 without XAI_API_KEY");
    }
    if (config.reportIngestToken.empty()) {
        logLine("orvel-server: no ORVEL_REPORT_INGEST_TOKEN: problem reports are refused");
    }
}

const char* signalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "signal";
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every later thread inherits the blocked signals.
    SignalWatcher signals;
    // A client that hangs up mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection is a descriptor; the connection caps, not the default soft limit of
    // 1024, should bound them.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed =
        ServerConfig::parse(args, [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        });
    if (!parsed) {
        logLine("orvel-server: " + parsed.error());
        logLine("Try 'orvel-server --help'.");
        return kExitUsage;
    }
    if (parsed->showHelp) {
        std::fputs(ServerConfig::usage().c_str(), stdout);
        return 0;
    }

    ServerConfig config = parsed->config;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(config.dataDir, ec);
    if (!ec) config.dataDir = absolute.lexically_normal();
    if (auto problem = DataDirectory::prepare(config.dataDir)) {
        logLine("orvel-server: data folder: " + *problem);
        return EXIT_FAILURE;
    }
    // Two servers on one SQLite database would each keep their own limits and caches over it;
    // PostgreSQL serves any number of servers.
    if (config.databaseUrl.empty()) {
        if (auto problem = DataDirectory::hold(config.dataDir)) {
            logLine("orvel-server: data folder: " + *problem);
            return kExitDataInUse;
        }
    }
    if (DataDirectory::isOpenToOthers(config.dataDir)) {
        logLine("orvel-server: warning: other users can open the data folder " +
                config.dataDir.string() + "; consider chmod 700");
    }

    auto created = Server::create(config);
    if (!created) {
        logLine("orvel-server: " + created.error().message);
        return EXIT_FAILURE;
    }
    Server& server = **created;
    logEngines(config);
    logLine("orvel-server: " + server.storeDescription());
    logLine("orvel-server: " + server.mailDescription());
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
