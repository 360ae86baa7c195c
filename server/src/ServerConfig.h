#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace orvel::server {

struct ConfigRequest;

// Where speech is recognised.
enum class SttEngine {
    Upstream,  // the upstream speech API, with the server's key
    Local,     // pocketsphinx on this machine (English only)
};

// How the server is started. Secrets (the upstream key, the shared tokens) come only from the
// environment or the build, never from the command line, and are never logged.
struct ServerConfig {
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kDefaultPort = 8787;
    static constexpr const char* kDefaultDataDir = "orvel-data";
    static constexpr const char* kDefaultUpstreamUrl = "https://api.x.ai";

    std::string host = kDefaultHost;
    int port = kDefaultPort;  // 0 asks the system for a free port
    std::filesystem::path dataDir = kDefaultDataDir;

    SttEngine sttEngine = SttEngine::Upstream;
    bool sttEngineChosen = false;  // false: picked by whether the upstream key is set

    std::string upstreamUrl = kDefaultUpstreamUrl;  // origin, no trailing slash
    std::string upstreamKey;                        // empty: no upstream calls are made
    std::string upstreamSpeechModel = "grok-voice-transcribe-2.0";
    std::string upstreamChatModel = "grok-3-mini";
    int upstreamTimeoutMs = 20000;  // below the client's 25 s, so our 504 reaches it in time
    int upstreamConnectTimeoutMs = 5000;

    // Shared with the application's build; the environment may override them.
    std::string reportIngestToken = ORVEL_DEFAULT_REPORT_INGEST_TOKEN;  // empty: reports refused
    std::string clientToken = ORVEL_DEFAULT_CLIENT_TOKEN;  // built into the app: no credential

    std::string latestVersion;  // empty: <data>/latest.json, else this server's version

    // postgresql://… selects the PostgreSQL store; empty: SQLite in the data folder.
    std::string databaseUrl;
    // Sign-in mail: an SMTP relay, or without one files in <data>/outbox.
    std::string smtpUrl;
    std::string smtpUser;
    std::string smtpPassword;
    std::string mailFrom = "orvel@orvel.localhost";

    int hostedRequestsPerMinute = 30;   // speech, and apart from it polish, per installation
    int registrationsPerHour = 20;      // install registrations, per client address
    int resultsPerMinute = 120;         // result telemetry, per installation
    int reportsPerHour = 60;            // problem reports, per client address
    int reportQuotaMb = 512;            // all stored report texts together
    int threads = 32;                   // worker threads; most of them wait on upstream
    int ioThreads = 2;                  // threads that serve the connections
    int clientIdleSeconds = 5;          // the whole head of a request must come within this,
                                        // and no body may fall silent for longer
    int requestSeconds = 60;            // reading one body and writing its answer
    int minBodyBytesPerSecond = 16384;  // the slowest body accepted, after the idle time
    int maxConnections = 4096;          // open connections in all
    int maxConnectionsPerAddress = 64;  // open connections per client address (not proxies)
    int bodyMemoryMb = 160;             // request bodies held in memory at once
    int shutdownSeconds = 8;            // after SIGTERM, requests in progress get this long

    // Sign-in code requests, and apart from them redemptions, per client address.
    int loginRequestsPerHour = 60;
    // Sign-in code requests per e-mail address.
    int loginEmailRequestsPerHour = 20;
    // History, audio and dictionary calls, and apart from them account calls, per account.
    int syncRequestsPerMinute = 300;
    // History records and dictionary entries a push changed, per account: ten whole
    // dictionaries.
    int syncRowsPerMinute = 200000;
    // Wrong sign-in codes per client network, and from all clients together, in any hour; past
    // the second, only networks that guessed wrong within the hour are refused.
    int loginWrongCodesPerNetworkPerHour = 30;
    int loginWrongCodesPerHour = 1000;
    // What one account may keep.
    int accountAudioMb = 1024;
    int accountHistoryRecords = 200000;
    int accountLexiconEntries = 20000;  // terms and aliases together

    // Addresses and networks of reverse proxies whose X-Forwarded-For is believed.
    std::string trustedProxies;

    std::filesystem::path speechModelDir = ORVEL_DEFAULT_SPEECH_MODEL_DIR;  // pocketsphinx model

    // "host:port", with brackets around an IPv6 host.
    std::string listenAddress(int boundPort) const;

    // Looks up an environment variable; nullopt when it is not set.
    using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

    // Reads the command line (without the program name) and the environment; a flag wins over
    // its variable, and an empty variable counts as unset.
    // An error is a message that names the flag or variable at fault.
    static tl::expected<ConfigRequest, std::string> parse(const std::vector<std::string>& args,
                                                          const EnvLookup& env);

    // True for dotted decimal versions such as "1.2.3", the only form clients compare.
    static bool isDottedVersion(const std::string& text);

    static std::string usage();
};

// What the command line asks for: the usage text, or a server with this configuration.
struct ConfigRequest {
    bool showHelp = false;
    ServerConfig config;  // when showHelp is false
};

}  // namespace orvel::server
