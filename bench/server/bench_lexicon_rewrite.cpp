// Others' registrations and health checks while one account rewrites its whole dictionary of
// 20,000 terms from 8 connections, every push newer than the last, on SQLite and, when
// scripts/scratch-postgres runs a cluster, on PostgreSQL. The server runs in this process with
// its defaults, except that no rate limit stands in the way of the flood or the registrations.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "LexiconRewriteFlood.h"
#include "LexiconRewrites.h"
#include "TestRequests.h"

using namespace orvel::server;
using namespace orvel::server::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTerms = 20'000;  // the default dictionary quota
constexpr int kFloodConnections = 8;
constexpr auto kQuiet = std::chrono::seconds(2);
constexpr auto kFlooded = std::chrono::seconds(6);

void bench(const std::string& name, double value, const char* unit) {
    std::printf("BENCH %s %.2f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// Nearest-rank pick from a sorted copy, -1 when there are no values. Of 10 values, p = 0.5 takes
// index 5, the sixth smallest; the clamp keeps p = 1 at index 9.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timings {
    std::vector<double> registrationMs;
    std::vector<double> healthMs;
    std::size_t failures = 0;
};

// Alternates one registration and one health check on a single connection, so a slow answer to
// either also delays the next sample of the other. The deadline is checked between pairs only, and
// the last pair may run past it. Failed requests are counted but leave no latency.
void measure(int port, std::chrono::seconds duration, Timings& timings) {
    auto client = keepAliveClient(port, std::chrono::seconds(60));
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        auto start = Clock::now();
        if (registerInstall(client).empty()) {
            ++timings.failures;
        } else {
            timings.registrationMs.push_back(msSince(start));
        }
        start = Clock::now();
        const auto health = client.Get("/healthz");
        if (!health || health->status != 200) {
            ++timings.failures;
        } else {
            timings.healthMs.push_back(msSince(start));
        }
    }
}

bool rewriteBench(StoreKind kind) {
    ServerConfig config;
    config.registrationsPerHour = 1'000'000;
    config.syncRequestsPerMinute = 1'000'000;
    // Room for 5,000 pushes of 20,000 terms a minute.
    config.syncRowsPerMinute = 100'000'000;
    AccountRig rig(kind, config);
    const int port = rig.server().port();
    const std::string session = rig.signIn("rewrite@example.com");
    const httplib::Headers auth{{"Authorization", session}};
    LexiconRewrites rewrites(kTerms, 32);
    auto client = keepAliveClient(port, std::chrono::seconds(120));
    // Taken before rewrites.next() runs, so the time for one push alone includes getting its body.
    // The wait for the flood below counts its 120 s from here too.
    const auto first = Clock::now();
    const auto filled =
        client.Post("/api/account/lexicon", auth, rewrites.next(), "application/json");
    if (session.empty() || !filled || filled->status != 200) {
        std::printf("lexicon rewrite %s: the dictionary could not be filled\n", nameOf(kind));
        return false;
    }
    const double aloneMs = msSince(first);
    Timings quiet;
    // The baseline has to be measured before the flood object exists.
    measure(port, kQuiet, quiet);

    LexiconRewriteFlood flood(port, auth, rewrites, kFloodConnections);
    // Holds the loaded measurement back until at least one rewrite has gone through, so that it
    // doesn't sample a flood still starting up. If the time runs out the measurement goes ahead,
    // and the check at the end fails the run should no rewrite ever succeed.
    while (flood.rewritten() == 0 && msSince(first) < 120'000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Timings flooded;
    measure(port, kFlooded, flooded);
    flood.stop();
    // Each count is read once after the stop, so the printed figures and the verdict agree.
    const int rewritten = flood.rewritten();
    const int unexpected = flood.unexpected();

    const std::string suffix = kind == StoreKind::Sqlite ? "" : "_postgres";
    bench("server_register_p50_quiet_ms" + suffix, percentile(quiet.registrationMs, 0.5), "ms");
    bench("server_lexicon_rewrite_alone_ms" + suffix, aloneMs, "ms");
    bench("server_register_p50_under_lexicon_rewrite_ms" + suffix,
          percentile(flooded.registrationMs, 0.5), "ms");
    bench("server_register_p99_under_lexicon_rewrite_ms" + suffix,
          percentile(flooded.registrationMs, 0.99), "ms");
    bench("server_healthz_p50_under_lexicon_rewrite_ms" + suffix, percentile(flooded.healthMs, 0.5),
          "ms");
    bench("server_lexicon_rewrites_done" + suffix, double(rewritten), "pushes");
    bench("server_lexicon_rewrites_turned_away" + suffix, double(flood.turnedAway()), "pushes");
    bench("server_lexicon_rewrite_failures" + suffix,
          double(quiet.failures + flooded.failures + std::size_t(unexpected)), "requests");
    // Pushes turned away are reported but don't fail the run; an unexpected answer does, and so
    // does a flood that rewrote nothing, since the loaded figures would then mean little.
    return quiet.failures + flooded.failures == 0 && unexpected == 0 && rewritten > 0;
}

}  // namespace

int main() {
    bool ok = rewriteBench(StoreKind::Sqlite);
    if (!postgresTestHost().empty()) {
        // The call stands before `&& ok` so that PostgreSQL is measured even when the SQLite run
        // failed.
        ok = rewriteBench(StoreKind::Postgres) && ok;
    } else {
        std::printf(
            "lexicon rewrite postgres: skipped (no cluster; scripts/bench server starts one)\n");
    }
    return ok ? 0 : 1;
}
