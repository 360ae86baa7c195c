#include "ServerConfig.h"

#include <charconv>
#include <string_view>

namespace orvel::server {

namespace {

constexpr std::string_view kListenFlag = "--listen";
constexpr std::string_view kDataFlag = "--data";
constexpr const char* kListenEnv = "ORVEL_LISTEN";
constexpr const char* kDataEnv = "ORVEL_DATA";

struct ListenAddress {
    std::string host;
    int port = 0;
};

// Accepts "host:port" and "[v6-host]:port" with a decimal port in 0..65535. On failure `why`
// says what is wrong, without repeating the value.
std::optional<ListenAddress> parseListen(std::string_view text, std::string& why) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) {
            why = "expected [host]:port";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            why = "expected host:port";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) {
            why = "an IPv6 host needs brackets, as in [::1]:8787";
            return std::nullopt;
        }
    }
    if (host.empty()) {
        why = "the host is empty";
        return std::nullopt;
    }
    // from_chars alone would accept a prefix ("80x") and does not bound the length.
    int value = -1;
    const auto* end = port.data() + port.size();
    const auto [ptr, ec] = std::from_chars(port.data(), end, value);
    if (port.empty() || port.size() > 5 || ec != std::errc() || ptr != end || value < 0 ||
        value > 65535) {
        why = "the port must be a number from 0 to 65535";
        return std::nullopt;
    }
    return ListenAddress{std::string(host), value};
}

ConfigParseResult failure(std::string message) {
    ConfigParseResult result;
    result.action = ConfigParseResult::Action::Fail;
    result.error = std::move(message);
    return result;
}

std::optional<std::string> nonEmptyEnv(const ServerConfig::EnvLookup& env, const char* name) {
    if (!env) return std::nullopt;
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::string ServerConfig::listenAddress(int boundPort) const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(boundPort);
}

ConfigParseResult ServerConfig::parse(const std::vector<std::string>& args, const EnvLookup& env) {
    std::optional<std::string> listenFlag;
    std::optional<std::string> dataFlag;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            ConfigParseResult help;
            help.action = ConfigParseResult::Action::ShowHelp;
            return help;
        }
        std::optional<std::string>* target = nullptr;
        std::string_view flag;
        for (const auto& [name, slot] :
             {std::pair{kListenFlag, &listenFlag}, std::pair{kDataFlag, &dataFlag}}) {
            if (arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                                arg[name.size()] == '=')) {
                target = slot;
                flag = name;
            }
        }
        if (target == nullptr) {
            if (!arg.empty() && arg.front() == '-') {
                return failure("unknown option '" + std::string(arg) + "'");
            }
            return failure("unexpected argument '" + std::string(arg) + "'");
        }
        std::string value;
        if (arg.size() > flag.size()) {
            value = std::string(arg.substr(flag.size() + 1));
        } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
            value = args[++i];  // "--listen --data x" is a forgotten value, not a host
        }
        if (value.empty()) return failure(std::string(flag) + " needs a value");
        *target = std::move(value);
    }

    ServerConfig config;

    const auto listenEnv = nonEmptyEnv(env, kListenEnv);
    if (listenFlag || listenEnv) {
        const std::string source = listenFlag ? std::string(kListenFlag) : kListenEnv;
        const std::string& text = listenFlag ? *listenFlag : *listenEnv;
        std::string why;
        const auto address = parseListen(text, why);
        if (!address) return failure("invalid " + source + " value '" + text + "': " + why);
        config.host = address->host;
        config.port = address->port;
    }

    if (dataFlag) {
        config.dataDir = *dataFlag;
    } else if (auto dataEnv = nonEmptyEnv(env, kDataEnv)) {
        config.dataDir = *dataEnv;
    }

    ConfigParseResult result;
    result.action = ConfigParseResult::Action::Run;
    result.config = std::move(config);
    return result;
}

std::string ServerConfig::usage() {
    return "Usage: orvel-server [--listen HOST:PORT] [--data DIR]\n"
           "\n"
           "  --listen HOST:PORT  address to serve on (env ORVEL_LISTEN, default 127.0.0.1:8787);\n"
           "                      port 0 picks a free port, shown in the start line\n"
           "  --data DIR          folder for the server's files, created with mode 0700\n"
           "                      (env ORVEL_DATA, default ./orvel-data)\n"
           "  -h, --help          show this text\n"
           "\n"
           "A flag wins over its environment variable. SIGTERM or SIGINT stops the server after\n"
           "the requests in progress have been answered.\n";
}

}  // namespace orvel::server
