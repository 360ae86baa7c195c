#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel::server {

struct ConfigParseResult;

// How the server is started: where it listens and where it keeps its files.
struct ServerConfig {
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kDefaultPort = 8787;
    static constexpr const char* kDefaultDataDir = "orvel-data";

    std::string host = kDefaultHost;
    int port = kDefaultPort;  // 0 asks the system for a free port
    std::filesystem::path dataDir = kDefaultDataDir;

    // "host:port", with brackets around an IPv6 host.
    std::string listenAddress(int boundPort) const;

    // Looks up an environment variable; nullopt when it is not set.
    using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

    // Reads the command line (without the program name) and the ORVEL_* variables; a flag wins
    // over its variable, and an empty variable counts as unset.
    static ConfigParseResult parse(const std::vector<std::string>& args, const EnvLookup& env);

    static std::string usage();
};

struct ConfigParseResult {
    enum class Action { Run, ShowHelp, Fail };
    Action action = Action::Fail;
    std::optional<ServerConfig> config;  // set when action is Run
    std::string error;                   // set when action is Fail
};

}  // namespace orvel::server
