// Load and crash-safety run of the real orvel-server binary on 127.0.0.1, against the fake
// upstream in this process. Bounded in time and request count; nothing leaves loopback.
//
//   api/result  many keep-alive connections posting telemetry for a few seconds, on SQLite and,
//               when scripts/scratch-postgres runs a cluster, on PostgreSQL
//   api/stt     55-second uploads; the upstream answers after a fixed delay, and the same
//               upload sent straight to the fake upstream gives the time the server adds
//   crash       SIGKILL in the middle of a telemetry load, restart, every acknowledged row
//               looked up in the database
//   history     16 accounts in parallel pushing 40-record batches, then pulling 40-record
//               pages, on both stores
//   lexicon     one account at its dictionary quota pushing 4 MiB of new terms on 4
//               connections, without a rate limit, while another client registers installs one
//               after another; the registrations' latency, on both stores
//
// The server runs on 2 cores (the first two the machine allows) when it has 4 or more, and
// the load generator on the others.

#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "CoreAffinity.h"
#include "FakeUpstream.h"
#include "ResultLoad.h"
#include "ServerChild.h"
#include "TestRequests.h"

using namespace orvel::server::test;
using orvel::bench::CoreAffinity;
using orvel::bench::ServerChild;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kServerCores = 2;
constexpr int kResultConnections = 16;
constexpr auto kResultDuration = std::chrono::seconds(5);
constexpr std::size_t kResultMaxRequests = 200'000;
constexpr int kUploadSeconds = 55;
constexpr auto kUpstreamDelay = std::chrono::milliseconds(300);
constexpr int kSttConnections = 4;
constexpr int kSttRequests = 60;
constexpr int kSequentialUploads = 20;
constexpr int kHistoryAccounts = 16;
constexpr int kHistoryRounds = 30;
constexpr int kFloodConnections = 4;
constexpr int kLexiconQuota = 20'000;  // the server's default
constexpr auto kRegisterQuiet = std::chrono::seconds(2);
constexpr auto kRegisterUnderFlood = std::chrono::seconds(4);

void bench(const char* name, double value, const char* unit) {
    std::printf("BENCH %s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

// The server with the settings of these runs, its stderr in a file beside the data folder, one
// file per start. Access-log lines would cost the server more than the requests; they go there.
ServerChild startServer(const std::filesystem::path& dataDir, const std::string& upstreamUrl,
                        const std::vector<int>& cores, const std::string& databaseUrl = {},
                        const std::string& registrations = "ORVEL_REGISTER_RATE_PER_HOUR=20") {
    static int started = 0;
    return ServerChild(
        dataDir, dataDir.parent_path() / ("server-" + std::to_string(++started) + ".log"),
        {"XAI_API_KEY=bench-upstream-key", "ORVEL_UPSTREAM_URL=" + upstreamUrl,
         "ORVEL_HOSTED_RATE_PER_MINUTE=1000000", "ORVEL_RESULT_RATE_PER_MINUTE=1000000",
         "ORVEL_SYNC_RATE_PER_MINUTE=1000000", "ORVEL_LOGIN_RATE_PER_HOUR=1000000",
         "ORVEL_THREADS=32", "ORVEL_IO_THREADS=2", registrations,
         "ORVEL_DATABASE_URL=" + databaseUrl},  // empty: SQLite
        cores);
}

struct UploadRun {
    std::vector<double> latenciesMs;
    std::size_t failures = 0;
    double seconds = 0;
};

// `total` uploads of `body` from `connections` threads, each answered 200 or counted failed.
UploadRun uploads(int port, const std::string& path, const httplib::Headers& headers,
                  const Multipart& body, int connections, int total) {
    UploadRun run;
    std::mutex mutex;
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&] {
            auto client = keepAliveClient(port, std::chrono::seconds(30));
            while (next++ < total) {
                const auto sent = Clock::now();
                const auto res = client.Post(path, headers, body.body, body.contentType());
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                const std::lock_guard lock(mutex);
                if (res && res->status == 200) {
                    run.latenciesMs.push_back(ms);
                } else {
                    ++run.failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// Every acknowledged number present, and the database intact; prints what it found.
bool verifyRows(const std::filesystem::path& db, const std::vector<std::int64_t>& acknowledged) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::printf("crash: the database does not open\n");
        sqlite3_close(handle);
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr);
    const bool intact =
        sqlite3_step(statement) == SQLITE_ROW &&
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) == "ok";
    sqlite3_finalize(statement);
    std::set<std::int64_t> stored;
    sqlite3_prepare_v2(handle, "SELECT audio_ms FROM results WHERE audio_ms IS NOT NULL", -1,
                       &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) stored.insert(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    std::size_t missing = 0;
    for (const auto number : acknowledged) missing += stored.count(number) == 0;
    std::printf("crash: integrity_check %s, %zu acknowledged, %zu stored, %zu missing\n",
                intact ? "ok" : "FAILED", acknowledged.size(), stored.size(), missing);
    bench("server_crash_acknowledged_rows", double(acknowledged.size()), "rows");
    bench("server_crash_missing_rows", double(missing), "rows");
    return intact && missing == 0;
}

std::string lowerUuid(std::mt19937_64& random) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", unsigned(random()),
                  unsigned(random() & 0xFFFF), unsigned(random() & 0xFFFF),
                  unsigned(random() & 0xFFFF),
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return text;
}

// The telemetry load on a server of its own on the store; its requests per second, or 0 when the
// server did not start or a request failed.
double resultBench(const char* label, const std::filesystem::path& dataDir,
                   const std::vector<int>& serverCores, const std::string& databaseUrl) {
    ServerChild server = startServer(dataDir, "http://127.0.0.1:9", serverCores, databaseUrl);
    const int port = server.waitForPort();
    if (port == 0) {
        std::printf("result %s: orvel-server did not start; see %s\n", label, server.log().c_str());
        return 0;
    }
    httplib::Client client("127.0.0.1", port);
    const std::string credential = registerInstall(client);
    const auto results =
        ResultLoad::run(port, credential, kResultConnections, kResultDuration, kResultMaxRequests);
    const std::string name(label);
    const double rps = double(results.acknowledged.size()) / results.seconds;
    bench(("server_result_rps_" + name).c_str(), rps, "req/s");
    bench(("server_result_p50_" + name).c_str(), percentile(results.latenciesMs, 0.50), "ms");
    bench(("server_result_p99_" + name).c_str(), percentile(results.latenciesMs, 0.99), "ms");
    bench(("server_result_failures_" + name).c_str(), double(results.failures), "requests");
    server.stop();
    return results.failures == 0 ? rps : 0;
}

// Every account at once sends kHistoryRounds requests, each made by `request(client, auth,
// random, round)`, which tells whether it succeeded. The latencies of the successes go to `ms`,
// the failures are counted; returns the seconds until every account was done.
template <typename Request>
double everyAccount(int port, const std::vector<std::string>& sessions, unsigned salt,
                    std::vector<double>& ms, std::size_t& failures, Request request) {
    std::mutex mutex;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (std::size_t a = 0; a < sessions.size(); ++a) {
        threads.emplace_back([&, a] {
            std::mt19937_64 random(std::uint64_t(a) * 7919 + salt);
            auto client = keepAliveClient(port, std::chrono::seconds(30));
            const httplib::Headers auth = {{"Authorization", "Bearer " + sessions[a]}};
            std::vector<double> mine;
            std::size_t myFailures = 0;
            for (int round = 0; round < kHistoryRounds; ++round) {
                const auto sent = Clock::now();
                if (request(client, auth, random, round)) {
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                } else {
                    ++myFailures;
                }
            }
            const std::lock_guard lock(mutex);
            ms.insert(ms.end(), mine.begin(), mine.end());
            failures += myFailures;
        });
    }
    for (auto& thread : threads) thread.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 16 accounts at once push kHistoryRounds batches of 40 new records each; then each pulls
// kHistoryRounds pages of 40 from points spread over what it pushed.
bool historyBench(const char* label, const std::filesystem::path& dataDir,
                  const std::vector<int>& serverCores, const std::string& databaseUrl) {
    ServerChild server = startServer(dataDir, "http://127.0.0.1:9", serverCores, databaseUrl);
    const int port = server.waitForPort();
    if (port == 0) {
        std::printf("history %s: orvel-server did not start; see %s\n", label,
                    server.log().c_str());
        return false;
    }
    std::vector<std::string> sessions;
    for (int a = 0; a < kHistoryAccounts; ++a) {
        httplib::Client client("127.0.0.1", port);
        sessions.push_back(
            signIn(client, dataDir / "outbox", "bench" + std::to_string(a) + "@example.com"));
        if (sessions.back().empty()) {
            std::printf("history %s: sign-in failed\n", label);
            return false;
        }
    }
    std::vector<double> pushMs;
    std::vector<double> pullMs;
    std::size_t failures = 0;
    const double pushSeconds = everyAccount(
        port, sessions, 1, pushMs, failures,
        [](httplib::Client& client, const httplib::Headers& auth, std::mt19937_64& random,
           int round) {
            nlohmann::json items = nlohmann::json::array();
            for (int i = 0; i < 40; ++i) {
                const double updatedAt = 1718000000.0 + 0.125 * double(round * 40 + i + 1);
                items.push_back({{"cloudId", lowerUuid(random)},
                                 {"createdAt", updatedAt},
                                 {"updatedAt", updatedAt},
                                 {"deleted", false},
                                 {"status", "ok"},
                                 {"engine", "grok"},
                                 {"text", "今天下午三点在会议室讨论下个季度的计划和预算安排"},
                                 {"rawText", "今天下午三点在会议室讨论下个季度的计划"},
                                 {"outputMode", "clean"}});
            }
            const std::string body = nlohmann::json{{"items", items}}.dump();
            const auto res = client.Post("/api/account/history", auth, body, "application/json");
            return res && res->status == 200;
        });
    everyAccount(
        port, sessions, 2, pullMs, failures,
        [](httplib::Client& client, const httplib::Headers& auth, std::mt19937_64& random, int) {
            const double since =
                1718000000.0 + 0.125 * double(random() % (kHistoryRounds * 40 - 40));
            char query[96];
            std::snprintf(query, sizeof query, "/api/account/history?since=%.3f", since);
            const auto res = client.Get(query, auth);
            const auto page = res && res->status == 200
                                  ? nlohmann::json::parse(res->body, nullptr, false)
                                  : nlohmann::json();
            return page.is_object() && page["items"].size() == 40;
        });
    const std::string name(label);
    bench(("server_push_records_per_second_" + name).c_str(),
          double(pushMs.size() * 40) / pushSeconds, "records/s");
    bench(("history_push_ms_" + name + "_p50").c_str(), percentile(pushMs, 0.50), "ms");
    bench(("history_push_ms_" + name + "_p99").c_str(), percentile(pushMs, 0.99), "ms");
    bench(("history_pull_ms_" + name + "_p50").c_str(), percentile(pullMs, 0.50), "ms");
    bench(("history_pull_ms_" + name + "_p99").c_str(), percentile(pullMs, 0.99), "ms");
    bench(("history_failures_" + name).c_str(), double(failures), "requests");
    server.stop();
    return failures == 0;
}

// Registrations one after another for `duration`; their latencies.
std::vector<double> registrations(int port, std::chrono::seconds duration, std::size_t& failures) {
    std::vector<double> ms;
    auto client = keepAliveClient(port, std::chrono::seconds(30));
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto sent = Clock::now();
        if (registerInstall(client).empty()) {
            ++failures;
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    return ms;
}

// A dictionary push of `count` terms named after `prefix`, each about 190 bytes of JSON.
std::string lexiconPush(const std::string& prefix, int count) {
    nlohmann::json terms = nlohmann::json::array();
    const std::string padding(40, 'x');
    for (int i = 0; i < count; ++i) {
        terms.push_back({{"term", prefix + std::to_string(i) + padding},
                         {"script", "en"},
                         {"source", "manual"},
                         {"approved", true},
                         {"protected", false},
                         {"score", 1.0},
                         {"updatedAt", 1718000000.5},
                         {"deleted", false}});
    }
    return nlohmann::json{{"terms", terms}, {"aliases", nlohmann::json::array()}}.dump();
}

// Other clients' registrations, quiet and while one account at its dictionary quota floods
// pushes of new terms on several connections with no rate limit in the way.
bool lexiconFloodBench(const char* label, const std::filesystem::path& dataDir,
                       const std::vector<int>& serverCores, const std::string& databaseUrl) {
    ServerChild server = startServer(dataDir, "http://127.0.0.1:9", serverCores, databaseUrl,
                                     "ORVEL_REGISTER_RATE_PER_HOUR=1000000");
    const int port = server.waitForPort();
    if (port == 0) {
        std::printf("lexicon %s: orvel-server did not start; see %s\n", label,
                    server.log().c_str());
        return false;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    const std::string session = signIn(client, dataDir / "outbox", "flood@example.com");
    const httplib::Headers auth = {{"Authorization", session}};
    const auto filled = client.Post("/api/account/lexicon", auth,
                                    lexiconPush("held-", kLexiconQuota), "application/json");
    if (session.empty() || !filled || filled->status != 200) {
        std::printf("lexicon %s: the dictionary could not be filled (%d)\n", label,
                    filled ? filled->status : -1);
        return false;
    }
    const std::string flood = lexiconPush("flood-", kLexiconQuota);
    std::size_t failures = 0;
    const auto quiet = registrations(port, kRegisterQuiet, failures);

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> refused{0};
    std::atomic<std::size_t> unexpected{0};
    std::vector<std::thread> flooders;
    for (int c = 0; c < kFloodConnections; ++c) {
        flooders.emplace_back([&] {
            auto mine = keepAliveClient(port, std::chrono::seconds(60));
            while (!stop) {
                const auto res = mine.Post("/api/account/lexicon", auth, flood, "application/json");
                // 429: the account's write in flight and one waiting turn the rest away.
                if (res && (res->status == 507 || res->status == 429)) {
                    ++refused;
                } else {
                    ++unexpected;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto loaded = registrations(port, kRegisterUnderFlood, failures);
    stop = true;
    for (auto& thread : flooders) thread.join();

    const std::string name(label);
    const std::string suffix = name == "sqlite" ? "" : "_" + name;
    bench(("server_register_p50_quiet_ms" + suffix).c_str(), percentile(quiet, 0.50), "ms");
    bench(("server_register_p50_under_lexicon_flood_ms" + suffix).c_str(), percentile(loaded, 0.50),
          "ms");
    bench(("server_register_p99_under_lexicon_flood_ms" + suffix).c_str(), percentile(loaded, 0.99),
          "ms");
    bench(("server_lexicon_flood_refused_pushes" + suffix).c_str(), double(refused), "requests");
    bench(("server_lexicon_flood_failures" + suffix).c_str(), double(failures + unexpected),
          "requests");
    server.stop();
    return failures == 0 && unexpected == 0 && refused > 0;
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const auto cores = CoreAffinity::allowed();
    std::vector<int> serverCores;
    std::vector<int> loadCores;
    if (cores.size() >= 4) {
        serverCores.assign(cores.begin(), cores.begin() + kServerCores);
        loadCores.assign(cores.begin() + kServerCores, cores.end());
    }
    std::printf("cores: %zu allowed; server on %s\n", cores.size(),
                serverCores.empty() ? "all of them (fewer than 4)" : "2 of them");
    CoreAffinity::pinTo(loadCores);

    const auto root = makeTempDir("orvel-bench-server");
    const auto dataDir = root / "data";
    FakeUpstream upstream;
    upstream.recordBodies(false);
    upstream.setDefault("/v1/stt",
                        {200, R"({"text":"bench","words":[{"text":"bench","start":0,"end":0.5}]})",
                         kUpstreamDelay});

    // The PostgreSQL figures need the cluster that scripts/bench server starts.
    std::unique_ptr<TestStore> database;
    if (!postgresTestHost().empty()) database = std::make_unique<TestStore>(StoreKind::Postgres);

    // api/result on each store, side by side.
    const double sqliteRps = resultBench("sqlite", root / "result-sqlite", serverCores, {});
    bool ok = sqliteRps > 0;
    if (database) {
        const double postgresRps =
            resultBench("postgres", root / "result-postgres", serverCores, database->databaseUrl());
        if (ok && postgresRps > 0) {
            bench("server_result_postgres_ratio", postgresRps / sqliteRps, "ratio");
        }
        ok = postgresRps > 0 && ok;
    } else {
        std::printf("result postgres: skipped (no cluster; scripts/bench server starts one)\n");
    }

    {
        ServerChild server = startServer(dataDir, upstream.url(), serverCores);
        const int port = server.waitForPort();
        if (port == 0) {
            std::printf("orvel-server did not start; see %s\n", server.log().c_str());
            return 1;
        }
        httplib::Client client("127.0.0.1", port);
        const std::string credential = registerInstall(client);

        // api/stt with a 55-second upload. The same upload straight to the fake upstream is
        // the upstream's own time; one upload at a time through the server gives the time the
        // server adds, several at once its throughput (with the direct run's tail beside it).
        const auto upload = speechUpload(wavOf(tonePcm(std::size_t(kUploadSeconds) * 32000)));
        const int upstreamPort = std::stoi(upstream.url().substr(upstream.url().rfind(':') + 1));
        const httplib::Headers auth = {{"Authorization", "Bearer " + credential}};
        const auto direct = uploads(upstreamPort, "/v1/stt", {}, upload, 1, kSequentialUploads);
        const auto stt = uploads(port, "/api/stt", auth, upload, 1, kSequentialUploads);
        const auto directParallel =
            uploads(upstreamPort, "/v1/stt", {}, upload, kSttConnections, kSttRequests);
        const auto parallel =
            uploads(port, "/api/stt", auth, upload, kSttConnections, kSttRequests);
        const double directP50 = percentile(direct.latenciesMs, 0.50);
        const double sttP50 = percentile(stt.latenciesMs, 0.50);
        bench("server_stt_upload_bytes", double(upload.body.size()), "bytes");
        bench("server_stt_upstream_direct_p50", directP50, "ms");
        bench("server_stt_p50", sttP50, "ms");
        bench("server_stt_p99", percentile(stt.latenciesMs, 0.99), "ms");
        bench("server_stt_added_p50", sttP50 - directP50, "ms");
        if (directP50 > 0) bench("server_stt_p50_ratio", sttP50 / directP50, "ratio");
        bench("server_stt_parallel_p50", percentile(parallel.latenciesMs, 0.50), "ms");
        bench("server_stt_parallel_p99", percentile(parallel.latenciesMs, 0.99), "ms");
        bench("server_stt_upstream_direct_parallel_p99",
              percentile(directParallel.latenciesMs, 0.99), "ms");
        bench("server_stt_parallel_requests_per_second",
              double(parallel.latenciesMs.size()) / parallel.seconds, "req/s");
        bench("server_stt_failures",
              double(stt.failures + parallel.failures + direct.failures + directParallel.failures),
              "requests");

        // Crash safety: SIGKILL one second into a telemetry load.
        ResultLoad::Outcome crashed;
        std::thread load([&] {
            crashed = ResultLoad::run(port, credential, 8, std::chrono::seconds(3), 1'000'000,
                                      10'000'000);
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        server.killHard();
        load.join();
        ServerChild restarted = startServer(dataDir, upstream.url(), serverCores);
        const int again = restarted.waitForPort();
        std::printf("crash: killed after %zu acknowledged requests; restart %s\n",
                    crashed.acknowledged.size(), again ? "opened the database" : "FAILED");
        ok = again != 0 && verifyRows(dataDir / "orvel.db", crashed.acknowledged) && ok;
        restarted.stop();
    }

    // History sync on each store.
    ok = historyBench("sqlite", root / "history-sqlite", serverCores, {}) && ok;
    if (database) {
        ok = historyBench("postgres", root / "history-postgres", serverCores,
                          database->databaseUrl()) &&
             ok;
    } else {
        std::printf("history postgres: skipped (no cluster; scripts/bench server starts one)\n");
    }
    // Registrations under a dictionary flood on each store.
    ok = lexiconFloodBench("sqlite", root / "lexicon-sqlite", serverCores, {}) && ok;
    if (database) {
        ok = lexiconFloodBench("postgres", root / "lexicon-postgres", serverCores,
                               database->databaseUrl()) &&
             ok;
    } else {
        std::printf("lexicon postgres: skipped (no cluster; scripts/bench server starts one)\n");
    }
    if (!std::getenv("ORVEL_BENCH_KEEP")) std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
