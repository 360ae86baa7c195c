// A victim's dictionary syncs while eight accounts push 41 changed terms from two connections
// each, as fast as they are answered, on SQLite and, when scripts/scratch-postgres runs a
// cluster, on PostgreSQL: the share of the victim's syncs answered 200 at their first try. The
// server runs in this process with its defaults, except that no request rate stands in the way
// of the flood.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "TestRequests.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFlooders = 8;
constexpr int kConnections = 2;
constexpr int kChanged = 41;
constexpr int kVictimEntries = 2'000;
constexpr auto kVictimTime = std::chrono::seconds(45);
constexpr auto kVictimPause = std::chrono::milliseconds(500);

void bench(const std::string& name, double value, const char* unit) {
    std::printf("BENCH %s %.2f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

json term(const std::string& text, double updatedAt) {
    return {{"term", text},       {"script", "en"}, {"source", "manual"},     {"approved", true},
            {"protected", false}, {"score", 1.0},   {"updatedAt", updatedAt}, {"deleted", false}};
}

// `count` terms named after `prefix`, the first stamped `firstAt`, the rest 1.0.
std::string dictionary(const std::string& prefix, int count, double firstAt) {
    // Only term 0 carries `firstAt`. Two bodies with the same prefix and count but different
    // stamps therefore differ in one term, while the whole dictionary is still sent.
    json terms = json::array();
    for (int i = 0; i < count; ++i)
        terms.push_back(term(prefix + std::to_string(i), i == 0 ? firstAt : 1.0));
    return json{{"terms", terms}, {"aliases", json::array()}}.dump();
}

// Gives -1 when no response came at all, so a comparison with 200 covers transport errors and
// refusals alike.
int push(httplib::Client& client, const std::string& session, const std::string& body) {
    const auto res =
        client.Post("/api/account/lexicon", {{"Authorization", session}}, body, "application/json");
    return res ? res->status : -1;
}

bool floodBench(StoreKind kind) {
    ServerConfig config;
    config.syncRequestsPerMinute = 1'000'000;
    // Nine sign-ins follow in a row, eight flooders and the victim.
    config.loginRequestsPerHour = 1'000;
    AccountRig rig(kind, config);
    const int port = rig.server().port();
    std::vector<std::string> flooders;
    for (int a = 0; a < kFlooders; ++a) {
        flooders.push_back(rig.signIn("flood" + std::to_string(a) + "@example.com"));
    }
    const std::string victim = rig.signIn("victim@example.com");
    auto client = keepAliveClient(port, std::chrono::seconds(60));
    // Filled with every term at 1.0; the timed syncs start at stamp 2, so the first of them
    // already brings a newer term.
    if (victim.empty() || push(client, victim, dictionary("v", kVictimEntries, 1.0)) != 200) {
        std::printf("push flood %s: the victim's dictionary could not be filled\n", nameOf(kind));
        return false;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    // Sixteen threads, two to an account: t / 2 gives threads 0 and 1 account 0, and threads 14
    // and 15 account 7. They share `flooders` without a lock because it no longer changes.
    for (int t = 0; t < kFlooders * kConnections; ++t) {
        threads.emplace_back([&, t] {
            auto mine = keepAliveClient(port, std::chrono::seconds(60));
            const std::string& session = flooders[std::size_t(t / kConnections)];
            // Thread 0 stamps its pushes 10, 110, 210 and thread 1 stamps them 11, 111, 211. With
            // fewer than 100 threads no two ever use the same stamp, though both connections of an
            // account write the same 41 term names.
            for (double stamp = 10 + t; !stop; stamp += 100) {
                json terms = json::array();
                for (int i = 0; i < kChanged; ++i)
                    terms.push_back(term("f" + std::to_string(i), stamp));
                const int status =
                    push(mine, session, json{{"terms", terms}, {"aliases", json::array()}}.dump());
                // A push that got no response also counts as refused.
                ++(status == 200 ? served : refused);
            }
        });
    }
    // Gives the flood a head start, so the victim's first sync already meets it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int syncs = 0;
    int firstTry = 0;
    int retries = 0;
    int failed = 0;
    const auto end = Clock::now() + kVictimTime;
    // The time is checked before each sync only; one begun just before the end still gets its
    // retries, and the run can last longer than 45 s.
    for (double stamp = 2; Clock::now() < end; stamp += 1) {
        const std::string body = dictionary("v", kVictimEntries, stamp);
        ++syncs;
        int status = push(client, victim, body);
        if (status == 200) ++firstTry;
        // Sends the same body up to ten more times, a second apart. A sync answered on the third
        // attempt adds two retries and no first-try success; one refused all eleven times counts
        // as failed.
        for (int attempt = 0; status != 200 && attempt < 10; ++attempt) {
            ++retries;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            status = push(client, victim, body);
        }
        if (status != 200) ++failed;
        std::this_thread::sleep_for(kVictimPause);
    }
    // Flooders look at the flag between pushes, so the join waits for those in flight, and both
    // counters are final when printed.
    stop = true;
    for (auto& thread : threads) thread.join();
    std::printf(
        "push flood %s: %d of %d victim syncs at the first try (%d retries, %d never); flood "
        "%d pushes served, %d refused\n",
        nameOf(kind), firstTry, syncs, retries, failed, served.load(), refused.load());
    const std::string suffix = kind == StoreKind::Sqlite ? "" : "_postgres";
    bench("server_victim_sync_first_try_ratio_under_push_flood" + suffix,
          syncs == 0 ? 0 : double(firstTry) / syncs, "ratio");
    // The verdict asks only that each sync got through in the end; a low first-try ratio is
    // reported without failing the run.
    return failed == 0 && syncs > 0;
}

}  // namespace

int main() {
    bool ok = floodBench(StoreKind::Sqlite);
    if (!postgresTestHost().empty()) {
        // Called before `&& ok`, so a failed SQLite run doesn't skip this one.
        ok = floodBench(StoreKind::Postgres) && ok;
    } else {
        std::printf("push flood postgres: skipped (no cluster; scripts/bench server starts one)\n");
    }
    return ok ? 0 : 1;
}
