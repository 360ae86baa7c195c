// Clients that hold the server's answers by not reading them, against the real orvel-server
// binary on 127.0.0.1, on SQLite and, when scripts/scratch-postgres runs a cluster, on
// PostgreSQL; bounded in time, nothing leaves loopback.
//
//   unread answers  2 accounts on 2 addresses x 64 whole-dictionary answers (20,000 terms, to
//                   an empty push) never read; the server's resident memory at its peak minus
//                   idle. The same with 4 MB history pages.
//   answer hold     12 accounts on 6 addresses each hold 30 unread reads of a 25 MiB audio, each
//                   asked again every 6 s; the share of another account's reads of its own 2 MiB
//                   audio that come whole (a 503 before the head counts against it, a cut 200
//                   too).

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "AnswerHolders.h"
#include "LexiconRewrites.h"
#include "ProcessResources.h"
#include "ServerChild.h"
#include "TestRequests.h"
#include "TestStore.h"
#include "UnreadAnswers.h"

using namespace orvel::server::test;
using nlohmann::json;
using orvel::bench::ServerChild;
using Clock = std::chrono::steady_clock;

namespace {

void bench(const std::string& name, double value, const char* unit) {
    std::printf("BENCH %s %.2f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

ServerChild startServer(const std::filesystem::path& dataDir, const std::string& databaseUrl) {
    std::filesystem::create_directories(dataDir);
    return ServerChild(
        dataDir, dataDir.string() + ".log",
        {"ORVEL_SYNC_RATE_PER_MINUTE=1000000", "ORVEL_SYNC_ROWS_PER_MINUTE=100000000",
         "ORVEL_LOGIN_RATE_PER_HOUR=1000000", "ORVEL_DATABASE_URL=" + databaseUrl});
}

json historyItem(const std::string& cloudId, double updatedAt, std::string text) {
    return json{{"cloudId", cloudId},     {"createdAt", 1.0}, {"updatedAt", updatedAt},
                {"deleted", false},       {"status", "ok"},   {"engine", "grok"},
                {"text", std::move(text)}};
}

// 2 accounts x 64 unread answers: whole dictionaries, or history pages.
void unreadAnswers(const std::filesystem::path& root, const std::string& store,
                   const std::string& databaseUrl, bool dictionary) {
    const std::string what = dictionary ? "dictionary" : "history page";
    const auto dataDir = root / ("unread-" + store + (dictionary ? "-dictionary" : "-history"));
    ServerChild server = startServer(dataDir, databaseUrl);
    const int port = server.waitForPort();
    if (port == 0) {
        std::printf("the server did not start\n");
        return;
    }
    auto client = patientClient(port, std::chrono::seconds(120));
    const auto outbox = dataDir / "outbox";
    std::vector<std::string> sessions;
    for (const char* email : {"first@example.com", "second@example.com"}) {
        const std::string session = signIn(client, outbox, email);
        bool filled = false;
        if (dictionary) {
            const auto pushed = client.Post("/api/account/lexicon", bearer(session),
                                            LexiconRewrites(20000, 40).next(), "application/json");
            filled = pushed && pushed->status == 200;
        } else {
            json items = json::array();
            for (int i = 0; i < 40; ++i) {
                items.push_back(
                    historyItem(randomInstallId(), 10.0 + i, std::string(96 * 1024, 'a')));
            }
            const auto pushed = client.Post("/api/account/history", bearer(session),
                                            json{{"items", items}}.dump(), "application/json");
            filled = pushed && pushed->status == 200;
        }
        if (session.empty() || !filled) {
            std::printf("unread %s answers (%s): the set-up failed\n", what.c_str(), store.c_str());
            return;
        }
        sessions.push_back(session);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long idle = ProcessResources::statusKb(server.pid(), "VmRSS:");
    long peak = idle;
    int begun = 0;
    int refused = 0;
    {
        UnreadAnswers unread(port);
        for (int i = 0; i < 64; ++i) {
            for (std::size_t a = 0; a < sessions.size(); ++a) {
                const int status = unread.ask(
                    a == 0 ? "127.0.0.2" : "127.0.0.3",
                    dictionary ? AnswerHolders::request("POST", "/api/account/lexicon", sessions[a],
                                                        R"({"terms":[],"aliases":[]})")
                               : AnswerHolders::request("GET", "/api/account/history?since=0",
                                                        sessions[a]));
                ++(status == 200 ? begun : refused);
                peak = std::max(peak, ProcessResources::statusKb(server.pid(), "VmRSS:"));
            }
        }
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            peak = std::max(peak, ProcessResources::statusKb(server.pid(), "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::printf(
        "unread %s answers (%s): %d begun and left unread, %d refused (503); resident "
        "%ld kB idle, %ld kB at the peak\n",
        what.c_str(), store.c_str(), begun, refused, idle, peak);
    bench(std::string(dictionary ? "server_unread_answers_rss_mb"
                                 : "server_unread_history_pages_rss_mb") +
              (store == "sqlite" ? "" : "_" + store),
          double(peak - idle) / 1024.0, "MiB");
}

void answerHold(const std::filesystem::path& root, const std::string& store,
                const std::string& databaseUrl) {
    const auto dataDir = root / ("hold-" + store);
    ServerChild server = startServer(dataDir, databaseUrl);
    const int port = server.waitForPort();
    if (port == 0) {
        std::printf("the server did not start\n");
        return;
    }
    auto client = patientClient(port, std::chrono::seconds(60));
    const auto withAudio = [&](const std::string& email, const std::string& wav) {
        const std::string session = signIn(client, dataDir / "outbox", email);
        const std::string id = randomInstallId();
        const auto pushed =
            client.Post("/api/account/history", bearer(session),
                        json{{"items", {historyItem(id, 2.0, "x")}}}.dump(), "application/json");
        const std::string path = "/api/account/history/audio?cloudId=" + id;
        const auto put = client.Put(path, bearer(session), wav, "audio/wav");
        const bool stored =
            !session.empty() && pushed && pushed->status == 200 && put && put->status == 200;
        return std::make_pair(stored ? session : std::string(), path);
    };
    const std::string large = wavOf(tonePcm(26'214'400 - 44));
    std::vector<AnswerHolders::Holder> holders;
    for (int i = 0; i < 12; ++i) {
        const auto [session, path] =
            withAudio("holder" + std::to_string(i) + "@example.com", large);
        if (session.empty()) {
            std::printf("answer hold (%s): the set-up failed\n", store.c_str());
            return;
        }
        holders.push_back(
            {"127.0.0." + std::to_string(2 + i / 2), AnswerHolders::request("GET", path, session)});
    }
    const std::string mine = wavOf(tonePcm(2 * 1024 * 1024));
    const auto [session, path] = withAudio("victim@example.com", mine);
    if (session.empty()) {
        std::printf("answer hold (%s): the set-up failed\n", store.c_str());
        return;
    }
    AnswerHolders attack(port, holders, 30, std::chrono::seconds(6));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    int whole = 0;
    int refused = 0;
    int cut = 0;
    double slowest = 0;
    const auto end = Clock::now() + std::chrono::seconds(45);
    while (Clock::now() < end) {
        const auto sent = Clock::now();
        const auto res = client.Get(path, bearer(session));
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - sent).count());
        if (res && res->status == 200 && res->body == mine) {
            ++whole;
        } else if (res && res->status == 503) {
            ++refused;
        } else {
            ++cut;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const int reads = whole + refused + cut;
    std::printf(
        "answer hold (%s): the victim's reads beside %zu held reads: %d whole, %d refused "
        "(503), %d cut; slowest %.2f s\n",
        store.c_str(), attack.sent(), whole, refused, cut, slowest);
    bench(std::string("server_victim_audio_whole_ratio_under_answer_hold") +
              (store == "sqlite" ? "" : "_" + store),
          reads > 0 ? double(whole) / reads : 0.0, "ratio");
}

}  // namespace

int main() {
    ProcessResources::raiseFileLimit();
    ::signal(SIGPIPE, SIG_IGN);
    const auto root = std::filesystem::temp_directory_path() /
                      ("orvel-bench-answers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::unique_ptr<TestStore> database;
    if (!postgresTestHost().empty()) database = std::make_unique<TestStore>(StoreKind::Postgres);
    for (const bool dictionary : {true, false}) {
        unreadAnswers(root, "sqlite", {}, dictionary);
        if (database) unreadAnswers(root, "postgres", database->databaseUrl(), dictionary);
    }
    answerHold(root, "sqlite", {});
    if (database) answerHold(root, "postgres", database->databaseUrl());
    if (!database) std::printf("postgres: skipped (no cluster; scripts/bench server starts one)\n");
    if (!std::getenv("ORVEL_BENCH_KEEP")) std::filesystem::remove_all(root);
    return 0;
}
