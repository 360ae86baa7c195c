/*
 * Turns the command line and the environment into a checked server configuration, or into one
 * message about the first thing found wrong. Arguments are first read into optional values; each
 * is then paired with the variable that can stand in for it, and the winner replaces a default in
 * the configuration. Settings that have no flag come from the environment alone, nearly all
 * through two tables that map a variable to a member. Order matters: the texts must be in place
 * before the speech engine is picked, because that choice looks at the upstream key. A failure
 * discards the half-filled configuration, so the caller gets a whole one or none.
 */
#include "ServerConfig.h"

#include "routes/AccountJson.h"

#include <algorithm>
#include <charconv>

#include <regex>
#include <string_view>
#include <thread>
#include "http/TrustedProxies.h"

namespace orvel::server {

namespace {

// The values given on the command line, each under its own name.
struct FlagValues {
    // Unset means the flag was absent. readFlags refuses an empty value, so a member that is set
    // holds at least one character.
    std::optional<std::string> listen;
    std::optional<std::string> data;
    std::optional<std::string> sttEngine;
    std::optional<std::string> upstreamUrl;
};

// A flag, the environment variable that stands in for it, and where its value goes.
struct Flag {
    std::string_view name;
    // A C string because EnvLookup takes one; the data of a string_view need not end in a null.
    const char* env;
    // A pointer to member lets one loop in readFlags store the value of whichever flag matched.
    std::optional<std::string> FlagValues::*value;
};

// parse asks for these constants one by one, whereas readFlags recognises only what stands in
// kFlags. A new flag therefore needs its constant, a place in that array and a settingOf call in
// parse.
constexpr Flag kListen{"--listen", "ORVEL_LISTEN", &FlagValues::listen};
constexpr Flag kData{"--data", "ORVEL_DATA", &FlagValues::data};
constexpr Flag kSttEngine{"--stt-engine", "ORVEL_STT_ENGINE", &FlagValues::sttEngine};
constexpr Flag kUpstreamUrl{"--upstream-url", "ORVEL_UPSTREAM_URL", &FlagValues::upstreamUrl};
constexpr Flag kFlags[] = {kListen, kData, kSttEngine, kUpstreamUrl};

// The command line read: either a request for help or the flags' values.
struct CommandLine {
    // When true, the flags may be half filled, since reading stops at the help option. parse then
    // returns without looking at them.
    bool help = false;
    FlagValues flags;
};

// A setting's value and the name to blame for it: the flag's, or its variable's.
struct Setting {
    std::string value;
    // For example "--listen" when the flag was given, "ORVEL_LISTEN" when the variable supplied
    // the value.
    std::string source;
};

// The host is kept without brackets, even for IPv6; ServerConfig::listenAddress puts them back for
// display.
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
        // In "[::1]:8787" the pair "]:" is found at index 4, so the host is the 3 characters from
        // index 1, "::1", and the port starts at index 6. Searching for the pair also refuses
        // "[::1]", which has no port.
        const auto close = text.find("]:");
        if (close == std::string_view::npos) {
            why = "expected [host]:port";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // The last colon splits the text, so "::1:8787" yields the host "::1". The colon left in
        // it is what gives away an IPv6 address without brackets, which would otherwise be
        // ambiguous.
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
    // Both forms can get here with no host: ":8787" and "[]:8787".
    if (host.empty()) {
        why = "the host is empty";
        return std::nullopt;
    }
    // from_chars alone would accept a prefix ("80x") and does not bound the length.
    int value = -1;
    const auto* end = port.data() + port.size();
    const auto [ptr, ec] = std::from_chars(port.data(), end, value);
    // Each test stops a different input: "80x" leaves ptr short of end, "-1" parses but is
    // negative, "65536" is above the range, and "000080" is too long although its value would fit.
    if (port.empty() || port.size() > 5 || ec != std::errc() || ptr != end || value < 0 ||
        value > 65535) {
        why = "the port must be a number from 0 to 65535";
        return std::nullopt;
    }
    return ListenAddress{std::string(host), value};
}

// The unexpected value converts to an expected of any value type, so functions returning void,
// CommandLine or ConfigRequest can share this helper.
tl::unexpected<std::string> failure(std::string message) {
    return tl::make_unexpected(std::move(message));
}

// An empty value becomes nullopt here, so a line such as "ORVEL_THREADS=" in a service file leaves
// the default alone instead of failing as a bad number. The first check covers an empty
// std::function, which would throw when called.
std::optional<std::string> nonEmptyEnv(const ServerConfig::EnvLookup& env, const char* name) {
    if (!env) return std::nullopt;
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// A whole decimal number within [min, max].
std::optional<int> parseBoundedInt(std::string_view text, int min, int max) {
    int value = 0;
    const auto* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign and reports a value too large for int through
    // ec. Comparing ptr with end refuses trailing text, so "20000ms" is an error and not 20000.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// Ties a variable to the int member it sets. Both bounds are inclusive, and applyNumbers also
// prints them in its error message.
struct IntSetting {
    const char* env;
    int ServerConfig::*field;
    int min;
    int max;
};

// applyNumbers walks this table from top to bottom, so the first bad row is the one reported. The
// bounds apply only to values from the environment: the defaults in ServerConfig are not checked
// against them. With the row for ORVEL_THREADS, "1" is refused and "2" is accepted.
constexpr IntSetting kIntSettings[] = {
    {"ORVEL_UPSTREAM_TIMEOUT_MS", &ServerConfig::upstreamTimeoutMs, 100, 120000},
    {"ORVEL_UPSTREAM_CONNECT_TIMEOUT_MS", &ServerConfig::upstreamConnectTimeoutMs, 100, 60000},
    {"ORVEL_HOSTED_RATE_PER_MINUTE", &ServerConfig::hostedRequestsPerMinute, 1, 1000000},
    {"ORVEL_REGISTER_RATE_PER_HOUR", &ServerConfig::registrationsPerHour, 1, 1000000},
    {"ORVEL_RESULT_RATE_PER_MINUTE", &ServerConfig::resultsPerMinute, 1, 1000000},
    {"ORVEL_REPORT_RATE_PER_HOUR", &ServerConfig::reportsPerHour, 1, 1000000},
    {"ORVEL_REPORT_QUOTA_MB", &ServerConfig::reportQuotaMb, 1, 1000000},
    {"ORVEL_LOGIN_RATE_PER_HOUR", &ServerConfig::loginRequestsPerHour, 1, 1000000},
    {"ORVEL_LOGIN_EMAIL_RATE_PER_HOUR", &ServerConfig::loginEmailRequestsPerHour, 1, 1000000},
    {"ORVEL_SYNC_RATE_PER_MINUTE", &ServerConfig::syncRequestsPerMinute, 1, 1000000},
    {"ORVEL_SYNC_ROWS_PER_MINUTE", &ServerConfig::syncRowsPerMinute, 1, 100000000},
    {"ORVEL_LOGIN_WRONG_CODES_PER_NETWORK", &ServerConfig::loginWrongCodesPerNetworkPerHour, 1,
     1000000},
    {"ORVEL_LOGIN_WRONG_CODES_PER_HOUR", &ServerConfig::loginWrongCodesPerHour, 1, 10000000},
    {"ORVEL_ACCOUNT_AUDIO_MB", &ServerConfig::accountAudioMb, 1, 10000000},
    {"ORVEL_ACCOUNT_HISTORY_RECORDS", &ServerConfig::accountHistoryRecords, 1, 100000000},
    {"ORVEL_ACCOUNT_LEXICON_ENTRIES", &ServerConfig::accountLexiconEntries, 1, 100000000},
    {"ORVEL_THREADS", &ServerConfig::threads, 2, 1024},
    {"ORVEL_IO_THREADS", &ServerConfig::ioThreads, 1, 64},
    {"ORVEL_CLIENT_IDLE_SECONDS", &ServerConfig::clientIdleSeconds, 1, 300},
    {"ORVEL_REQUEST_SECONDS", &ServerConfig::requestSeconds, 1, 3600},
    {"ORVEL_MIN_BODY_BYTES_PER_SECOND", &ServerConfig::minBodyBytesPerSecond, 1, 1 << 30},
    {"ORVEL_MAX_CONNECTIONS", &ServerConfig::maxConnections, 1, 1000000},
    {"ORVEL_MAX_CONNECTIONS_PER_ADDRESS", &ServerConfig::maxConnectionsPerAddress, 1, 1000000},
    {"ORVEL_BODY_MEMORY_MB", &ServerConfig::bodyMemoryMb, 64, 65536},
    {"ORVEL_SHUTDOWN_SECONDS", &ServerConfig::shutdownSeconds, 1, 9},
};

// Ties a variable to the string member it sets. There are no bounds here: a text that needs
// checking is checked in parse, once all of them are in.
struct TextSetting {
    const char* env;
    std::string ServerConfig::*field;
};

// Several of these hold secrets, so a check added for one of them should name the variable in its
// message and leave out the value.
constexpr TextSetting kTextSettings[] = {
    {"XAI_API_KEY", &ServerConfig::upstreamKey},
    {"ORVEL_UPSTREAM_STT_MODEL", &ServerConfig::upstreamSpeechModel},
    {"ORVEL_UPSTREAM_CHAT_MODEL", &ServerConfig::upstreamChatModel},
    {"ORVEL_REPORT_INGEST_TOKEN", &ServerConfig::reportIngestToken},
    {"ORVEL_CLIENT_TOKEN", &ServerConfig::clientToken},
    {"ORVEL_LATEST_VERSION", &ServerConfig::latestVersion},
    {"ORVEL_TRUSTED_PROXIES", &ServerConfig::trustedProxies},
    {"ORVEL_DATABASE_URL", &ServerConfig::databaseUrl},
    {"ORVEL_SMTP_URL", &ServerConfig::smtpUrl},
    {"ORVEL_SMTP_USER", &ServerConfig::smtpUser},
    {"ORVEL_SMTP_PASSWORD", &ServerConfig::smtpPassword},
    {"ORVEL_MAIL_FROM", &ServerConfig::mailFrom},
};

// Reads the flags, each either "--name value" or "--name=value".
tl::expected<CommandLine, std::string> readFlags(const std::vector<std::string>& args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Help wins over whatever follows it, even an unknown option, but an error in an earlier
        // argument is returned before this point is reached.
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            return line;
        }
        const Flag* flag = nullptr;
        for (const auto& candidate : kFlags) {
            const auto name = candidate.name;
            // Matches the bare name or the name followed directly by '='. "--database" therefore
            // does not pass for "--data": the character after the name is 'b'.
            if (arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                                arg[name.size()] == '=')) {
                flag = &candidate;
            }
        }
        if (flag == nullptr) {
            // Both cases fail; the leading dash only decides whether the message speaks of an
            // option or of a stray argument.
            if (!arg.empty() && arg.front() == '-') {
                return failure("unknown option '" + std::string(arg) + "'");
            }
            return failure("unexpected argument '" + std::string(arg) + "'");
        }
        std::string value;
        if (arg.size() > flag->name.size()) {
            // A longer argument can only have matched with '=' right after the name, so one more
            // character is skipped: "--data=/srv" has a name of 6 and its value starts at index 7.
            // This form also takes a value that itself begins with "--".
            value = std::string(arg.substr(flag->name.size() + 1));
        } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
            value = args[++i];  // "--listen --data x" is a forgotten value, not a host
        }
        // Catches "--data=", a flag at the very end, a flag followed by another one, and an
        // argument that is an empty string.
        if (value.empty()) return failure(std::string(flag->name) + " needs a value");
        // A repeated flag overwrites the earlier value, so the last one counts.
        line.flags.*(flag->value) = std::move(value);
    }
    return line;
}

// The flag's value, else its variable's; nullopt when neither is set.
std::optional<Setting> settingOf(const Flag& flag, const FlagValues& flags,
                                 const ServerConfig::EnvLookup& env) {
    // Returns before the environment is consulted, so a bad value in the variable does no harm
    // while the flag is given.
    if (const auto& value = flags.*(flag.value)) return Setting{*value, std::string(flag.name)};
    if (auto value = nonEmptyEnv(env, flag.env)) return Setting{*value, std::string(flag.env)};
    return std::nullopt;
}

// Writes host and port together, and only after the whole text has parsed. The source in the
// message tells the operator whether to look at the command line or at the environment.
tl::expected<void, std::string> applyListen(const Setting& listen, ServerConfig& config) {
    std::string why;
    const auto address = parseListen(listen.value, why);
    if (!address) {
        return failure("invalid " + listen.source + " value '" + listen.value + "': " + why);
    }
    config.host = address->host;
    config.port = address->port;
    return {};
}

// Cannot fail: it copies each text as it stands and leaves the default where the variable is unset
// or empty.
void applyTexts(const ServerConfig::EnvLookup& env, ServerConfig& config) {
    for (const auto& text : kTextSettings) {
        if (auto value = nonEmptyEnv(env, text.env)) config.*text.field = *value;
    }
    // Kept out of the table because the member is a filesystem path, which a pointer to a
    // std::string member cannot address.
    if (auto modelDir = nonEmptyEnv(env, "ORVEL_SPEECH_MODEL_DIR")) {
        config.speechModelDir = *modelDir;
    }
}

// Stops at the first value that is not a whole number within its row's bounds. Rows already
// handled stay written in config, which is harmless because parse drops it on failure.
tl::expected<void, std::string> applyNumbers(const ServerConfig::EnvLookup& env,
                                             ServerConfig& config) {
    for (const auto& number : kIntSettings) {
        const auto value = nonEmptyEnv(env, number.env);
        if (!value) continue;
        const auto parsed = parseBoundedInt(*value, number.min, number.max);
        if (!parsed) {
            return failure("invalid " + std::string(number.env) + ": expected a number from " +
                           std::to_string(number.min) + " to " + std::to_string(number.max));
        }
        config.*number.field = *parsed;
    }
    return {};
}

// Without a choice, speech goes upstream when there is a key to send it with.
tl::expected<void, std::string> applyEngine(const std::optional<Setting>& engine,
                                            ServerConfig& config) {
    // Reads upstreamKey, so applyTexts must have run before; otherwise the key would look empty
    // and the choice would fall on the local engine every time.
    if (!engine) {
        config.sttEngine = config.upstreamKey.empty() ? SttEngine::Local : SttEngine::Upstream;
        return {};
    }
    if (engine->value == "upstream") {
        config.sttEngine = SttEngine::Upstream;
    } else if (engine->value == "local") {
        config.sttEngine = SttEngine::Local;
    } else {
        return failure("invalid " + engine->source + " value '" + engine->value +
                       "': expected upstream or local");
    }
    // Set only for an explicit choice, by flag or variable, so later code can tell it from the
    // automatic one even when both name the same engine.
    config.sttEngineChosen = true;
    return {};
}

tl::expected<void, std::string> applyUpstreamUrl(const Setting& url, ServerConfig& config) {
    std::string value = url.value;
    while (value.ends_with('/')) value.pop_back();
    // Wants a host of at least one character and allows a path, but no query, fragment or white
    // space. Being static, the pattern is compiled once, on first use.
    static const std::regex origin(R"(https?://[^/?#\s]+(/[^?#\s]*)?)");
    if (!std::regex_match(value, origin)) {
        // Shows the text as it was given, not the copy that has lost its slashes.
        return failure("invalid " + url.source + " value '" + url.value +
                       "': expected an http or https URL");
    }
    config.upstreamUrl = value;
    return {};
}

}  // namespace

std::string ServerConfig::listenAddress(int boundPort) const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(boundPort);
}

// Allows one to six groups of one to nine digits, so "7" and "1.2.3" pass while "1.", "v1.2" and
// an empty text do not. Nine digits reach 999999999 at most, which fits a 32-bit int.
bool ServerConfig::isDottedVersion(const std::string& text) {
    static const std::regex dotted(R"([0-9]{1,9}(\.[0-9]{1,9}){0,5})");
    return std::regex_match(text, dotted);
}

tl::expected<ConfigRequest, std::string> ServerConfig::parse(const std::vector<std::string>& args,
                                                             const EnvLookup& env) {
    const auto line = readFlags(args);
    if (!line) return failure(line.error());
    ConfigRequest request;
    // Returns before the environment is read, so the usage text can be shown even when a variable
    // holds a bad value.
    if (line->help) {
        request.showHelp = true;
        return request;
    }
    const FlagValues& flags = line->flags;
    ServerConfig& config = request.config;

    // Without a flag or a variable the defaults from ServerConfig stay in place; the same goes for
    // the data folder and the upstream URL below.
    if (const auto listen = settingOf(kListen, flags, env)) {
        if (auto applied = applyListen(*listen, config); !applied) return failure(applied.error());
    }
    if (const auto data = settingOf(kData, flags, env)) config.dataDir = data->value;
    // Has to come before applyEngine, which needs the key, and before the checks further down,
    // which look at the texts stored here.
    applyTexts(env, config);
    if (auto applied = applyNumbers(env, config); !applied) return failure(applied.error());
    if (auto applied = applyEngine(settingOf(kSttEngine, flags, env), config); !applied) {
        return failure(applied.error());
    }
    if (const auto url = settingOf(kUpstreamUrl, flags, env)) {
        if (auto applied = applyUpstreamUrl(*url, config); !applied) {
            return failure(applied.error());
        }
    }
    // Empty is allowed and means that no version was set. The check runs here so that a typo stops
    // the start.
    if (!config.latestVersion.empty() && !isDottedVersion(config.latestVersion)) {
        return failure("invalid ORVEL_LATEST_VERSION: expected a dotted version such as 1.2.3");
    }
    // Parsed only to report a mistake at startup: the result is dropped and the configuration
    // keeps the text.
    if (const auto proxies = TrustedProxies::parse(config.trustedProxies); !proxies) {
        return failure("invalid ORVEL_TRUSTED_PROXIES: " + proxies.error());
    }
    // The URL may hold a password: the message never repeats it.
    if (!config.databaseUrl.empty() && config.databaseUrl.rfind("postgresql://", 0) != 0 &&
        config.databaseUrl.rfind("postgres://", 0) != 0) {
        return failure("invalid ORVEL_DATABASE_URL: expected postgresql://…");
    }
    // rfind with position 0 looks for the prefix at the start only, so a scheme further inside the
    // text does not count. The comparison is case-sensitive.
    if (!config.smtpUrl.empty() && config.smtpUrl.rfind("smtp://", 0) != 0 &&
        config.smtpUrl.rfind("smtps://", 0) != 0) {
        return failure("invalid ORVEL_SMTP_URL: expected smtp://host:port or smtps://host:port");
    }
    // Runs whether or not the variable is set, so the default sender has to pass it as well.
    if (!AccountJson::email(config.mailFrom)) {
        return failure("invalid ORVEL_MAIL_FROM: expected a bare e-mail address");
    }
    return request;
}

// The defaults in this text are typed by hand, not taken from the members, so a changed default or
// a new variable has to be entered here too.
std::string ServerConfig::usage() {
    return "Usage: orvel-server [--listen HOST:PORT] [--data DIR] [--stt-engine upstream|local]\n"
           "                    [--upstream-url URL]\n"
           "\n"
           "  --listen HOST:PORT  address to serve on (env ORVEL_LISTEN, default 127.0.0.1:8787);\n"
           "                      port 0 picks a free port, shown in the start line\n"
           "  --data DIR          folder for the server's files, created with mode 0700\n"
           "                      (env ORVEL_DATA, default ./orvel-data)\n"
           "  --stt-engine NAME   'upstream' sends speech to the upstream API, 'local' recognises\n"
           "                      it here with pocketsphinx, English only (env ORVEL_STT_ENGINE;\n"
           "                      default upstream when XAI_API_KEY is set, else local)\n"
           "  --upstream-url URL  upstream API origin (env ORVEL_UPSTREAM_URL,\n"
           "                      default https://api.x.ai)\n"
           "  -h, --help          show this text\n"
           "\n"
           "Environment only:\n"
           "  XAI_API_KEY                        upstream key; without it polish and spell review\n"
           "                                     answer 503\n"
           "  ORVEL_UPSTREAM_STT_MODEL, ORVEL_UPSTREAM_CHAT_MODEL   upstream model names\n"
           "  ORVEL_UPSTREAM_TIMEOUT_MS          whole upstream call (default 20000)\n"
           "  ORVEL_UPSTREAM_CONNECT_TIMEOUT_MS  upstream connection (default 5000)\n"
           "  ORVEL_REPORT_INGEST_TOKEN          bearer token of problem reports\n"
           "  ORVEL_CLIENT_TOKEN                 the application's built-in client token\n"
           "  ORVEL_LATEST_VERSION               version in latest.json (else <data>/latest.json)\n"
           "  ORVEL_HOSTED_RATE_PER_MINUTE       speech calls, and polish calls, per install (30)\n"
           "  ORVEL_REGISTER_RATE_PER_HOUR       install registrations per address (20)\n"
           "  ORVEL_RESULT_RATE_PER_MINUTE       result telemetry per install (120)\n"
           "  ORVEL_REPORT_RATE_PER_HOUR         problem reports per client address (60)\n"
           "  ORVEL_REPORT_QUOTA_MB              space for all stored reports (512)\n"
           "  ORVEL_DATABASE_URL                 postgresql://… to use PostgreSQL (default: "
           "SQLite\n"
           "                                     in the data folder)\n"
           "  ORVEL_SMTP_URL, ORVEL_SMTP_USER, ORVEL_SMTP_PASSWORD   sign-in mail relay (smtp:// "
           "or\n"
           "                                     smtps://); without it mails go to <data>/outbox\n"
           "  ORVEL_MAIL_FROM                    sender address of sign-in mail\n"
           "  ORVEL_LOGIN_RATE_PER_HOUR          sign-in requests per client address (60)\n"
           "  ORVEL_LOGIN_EMAIL_RATE_PER_HOUR    sign-in code requests per e-mail address (20)\n"
           "  ORVEL_SYNC_RATE_PER_MINUTE         history and dictionary calls per account (300)\n"
           "  ORVEL_SYNC_ROWS_PER_MINUTE         history records and dictionary entries "
           "written\n"
           "                                     per account (200000)\n"
           "  ORVEL_LOGIN_WRONG_CODES_PER_NETWORK  wrong sign-in codes per client network in any\n"
           "                                     hour (30)\n"
           "  ORVEL_LOGIN_WRONG_CODES_PER_HOUR   wrong sign-in codes of all clients in any hour\n"
           "                                     (1000); past it, networks with more than 3\n"
           "                                     wrong within the hour are refused, others served\n"
           "  ORVEL_ACCOUNT_AUDIO_MB             history audio one account may keep (1024)\n"
           "  ORVEL_ACCOUNT_HISTORY_RECORDS      history records one account may keep (200000)\n"
           "  ORVEL_ACCOUNT_LEXICON_ENTRIES      dictionary terms and aliases per account (20000)\n"
           "  ORVEL_TRUSTED_PROXIES              proxies whose X-Forwarded-For is believed\n"
           "                                     (addresses or networks, comma-separated)\n"
           "  ORVEL_THREADS                      worker threads for blocking work (32)\n"
           "  ORVEL_IO_THREADS                   threads serving and accepting connections\n"
           "                                     (one per core, 2 to 16)\n"
           "  ORVEL_CLIENT_IDLE_SECONDS          time for a request's head, and the longest\n"
           "                                     silence inside a body (5)\n"
           "  ORVEL_REQUEST_SECONDS              time to send one body and read its answer (60)\n"
           "  ORVEL_MIN_BODY_BYTES_PER_SECOND    slowest body accepted (16384)\n"
           "  ORVEL_MAX_CONNECTIONS              open connections in all (4096)\n"
           "  ORVEL_MAX_CONNECTIONS_PER_ADDRESS  open connections per client address (64)\n"
           "  ORVEL_BODY_MEMORY_MB               request bodies held in memory at once (160)\n"
           "  ORVEL_SHUTDOWN_SECONDS             time requests get to end after SIGTERM (8)\n"
           "  ORVEL_SPEECH_MODEL_DIR             pocketsphinx model folder (local engine)\n"
           "\n"
           "A flag wins over its environment variable. SIGTERM or SIGINT stops the server after\n"
           "the requests in progress have been answered, or after ORVEL_SHUTDOWN_SECONDS.\n"
           "\n"
           "Exit status: 0 after a stop, 2 for a wrong flag or setting, 3 when another process\n"
           "holds the SQLite data folder, 1 for any other failure.\n";
}

// hardware_concurrency may return 0 when the number of cores is unknown; the clamp turns that into
// 2. With 8 cores the result is 8, with 64 it is 16.
int ServerConfig::defaultIoThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()), 2, 16);
}

}  // namespace orvel::server
