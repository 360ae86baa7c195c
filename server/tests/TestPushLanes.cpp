// How pushes share the server, on SQLite and on PostgreSQL: a push is charged the rows it
// changed, so that a full dictionary edited often keeps syncing beside its account's history;
// and pushes that cause little work never take the places of large ones, which go round the
// accounts, so that a flood of pushes from a few accounts leaves another's dictionary sync
// through at its first try.

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "ServerProcess.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

json lexiconTerm(const std::string& text, double updatedAt, double score = 1.0) {
    return {{"term", text},       {"script", "en"}, {"source", "manual"},     {"approved", true},
            {"protected", false}, {"score", score}, {"updatedAt", updatedAt}, {"deleted", false}};
}

json historyRecord(const std::string& cloudId, double updatedAt) {
    return {{"cloudId", cloudId}, {"createdAt", 1.0}, {"updatedAt", updatedAt}, {"deleted", false},
            {"status", "ok"},     {"engine", "grok"}, {"text", "同步"}};
}

// `count` terms named after `prefix`, the first `changed` of them stamped `changedAt`.
json dictionary(const std::string& prefix, int count, int changed = 0, double changedAt = 1.0) {
    json terms = json::array();
    for (int i = 0; i < count; ++i) {
        terms.push_back(lexiconTerm(prefix + std::to_string(i), i < changed ? changedAt : 1.0));
    }
    return terms;
}

std::string lexiconBody(const json& terms) {
    return json{{"terms", terms}, {"aliases", json::array()}}.dump();
}

int pushLexicon(httplib::Client& client, const std::string& session, const std::string& body) {
    const auto res =
        client.Post("/api/account/lexicon", {{"Authorization", session}}, body, "application/json");
    return res ? res->status : -1;
}

}  // namespace

class TestPushLanes : public QObject {
    Q_OBJECT

    StoreKind kind() const { return currentStore(); }

  private slots:
    void initTestCase_data() { addStoreRows(); }
    void init() { ORVEL_REQUIRE_STORE(kind()); }

    // A full dictionary pushed whole after each of twenty edits, one row changed each time,
    // while the account's history is pushed beside it: everything syncs, as only the rows
    // written count against the account's rate (charged every row sent, the tenth push and the
    // history with it were turned away). Pushes that write much still meet the rate.
    void pushesAreChargedTheRowsTheyWrite() {
        constexpr int kEntries = 2'000;
        ServerConfig config;
        config.accountLexiconEntries = kEntries;
        // Five whole dictionaries a minute: twenty whole pushes are four times that.
        config.syncRowsPerMinute = 5 * kEntries;
        config.syncRequestsPerMinute = 100'000;
        AccountRig rig(kind(), config);
        const std::string session = rig.signIn("full@example.com");
        QVERIFY(!session.empty());
        auto client = rig.client();
        client.set_read_timeout(std::chrono::seconds(60));
        QCOMPARE(pushLexicon(client, session, lexiconBody(dictionary("word", kEntries))), 200);

        std::atomic<bool> editing{true};
        std::vector<int> historyStatuses;
        std::thread history([&] {
            auto mine = rig.client();
            mine.set_read_timeout(std::chrono::seconds(60));
            for (int round = 0; editing || round < 3; ++round) {
                json items = json::array();
                for (int i = 0; i < 40; ++i)
                    items.push_back(historyRecord(randomInstallId(), 5.0 + round));
                const auto res = mine.Post("/api/account/history", bearer(session),
                                           json{{"items", items}}.dump(), "application/json");
                historyStatuses.push_back(res ? res->status : -1);
                // A desktop pushes its history as dictations end, not back to back.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        std::vector<int> edits;
        for (int edit = 1; edit <= 20; ++edit) {
            json terms = dictionary("word", kEntries);
            terms[std::size_t(edit)] = lexiconTerm("word" + std::to_string(edit), 2.0 + edit, 2.0);
            edits.push_back(pushLexicon(client, session, lexiconBody(terms)));
        }
        editing = false;
        history.join();
        QCOMPARE(std::count(edits.begin(), edits.end(), 200), qsizetype(edits.size()));
        QVERIFY(historyStatuses.size() >= 3);
        QCOMPARE(std::count(historyStatuses.begin(), historyStatuses.end(), 200),
                 qsizetype(historyStatuses.size()));

        // Every row changed each time: the rate is met within a few pushes, and answered with
        // the time to wait.
        int admitted = 0;
        int refused = 0;
        std::string retryAfter;
        for (double stamp = 100; admitted < 50; stamp += 1) {
            const auto res = client.Post("/api/account/lexicon", {{"Authorization", session}},
                                         lexiconBody(dictionary("word", kEntries, kEntries, stamp)),
                                         "application/json");
            QVERIFY(res);
            if (res->status != 200) {
                refused = res->status;
                retryAfter = res->get_header_value("Retry-After");
                break;
            }
            ++admitted;
        }
        QCOMPARE(refused, 429);
        QVERIFY(!retryAfter.empty());
        QVERIFY2(admitted <= 10, qPrintable(QString::number(admitted)));
    }

    // Eight accounts push 41 changed terms from two connections each, as fast as they are
    // answered, while another account syncs its dictionary every so often: its syncs get
    // through at their first try (a few accounts held every running and waiting place, and it
    // was refused again and again), whether the flooders' dictionaries are small (their pushes
    // cause little work) or large (their pushes are large too and take turns with it).
    void victimSyncsAtFirstTryUnderPushFlood_data() {
        QTest::addColumn<int>("flooderEntries");
        QTest::newRow("flooders holding 41 terms") << 41;
        QTest::newRow("flooders holding 600 terms") << 600;
    }

    void victimSyncsAtFirstTryUnderPushFlood() {
        QFETCH(int, flooderEntries);
        constexpr int kFlooders = 8;
        constexpr int kConnections = 2;
        constexpr int kChanged = 41;
        constexpr int kVictimEntries = 600;
        ServerConfig config;
        config.syncRequestsPerMinute = 1'000'000;
        config.syncRowsPerMinute = 100'000'000;
        config.loginRequestsPerHour = 1'000;
        AccountRig rig(kind(), config);
        std::vector<std::string> flooders;
        for (int a = 0; a < kFlooders; ++a) {
            flooders.push_back(rig.signIn("flood" + std::to_string(a) + "@example.com"));
            QVERIFY(!flooders.back().empty());
        }
        const std::string victim = rig.signIn("victim@example.com");
        QVERIFY(!victim.empty());
        auto client = rig.client();
        client.set_read_timeout(std::chrono::seconds(60));
        for (const auto& session : flooders) {
            QCOMPARE(pushLexicon(client, session, lexiconBody(dictionary("f", flooderEntries))),
                     200);
        }
        QCOMPARE(pushLexicon(client, victim, lexiconBody(dictionary("v", kVictimEntries))), 200);

        std::atomic<bool> stop{false};
        std::atomic<int> flooded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kFlooders * kConnections; ++t) {
            threads.emplace_back([&, t] {
                auto mine = rig.client();
                mine.set_read_timeout(std::chrono::seconds(60));
                const std::string& session = flooders[std::size_t(t / kConnections)];
                for (double stamp = 10 + t; !stop; stamp += 100) {
                    json terms = json::array();
                    for (int i = 0; i < kChanged; ++i) {
                        terms.push_back(lexiconTerm("f" + std::to_string(i), stamp));
                    }
                    if (pushLexicon(mine, session, lexiconBody(terms)) == 200) ++flooded;
                }
            });
        }
        // The flood under way before the victim starts.
        const auto warm = Clock::now() + std::chrono::seconds(30);
        while (flooded < 2 * kFlooders * kConnections && Clock::now() < warm) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int syncs = 0;
        std::vector<int> refusals;
        const auto end = Clock::now() + std::chrono::seconds(15);
        for (double stamp = 2; Clock::now() < end || syncs < 5; stamp += 1) {
            const std::string body = lexiconBody(dictionary("v", kVictimEntries, 1, stamp));
            int status = pushLexicon(client, victim, body);
            for (int attempt = 0; status != 200 && attempt < 20; ++attempt) {
                refusals.push_back(status);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                status = pushLexicon(client, victim, body);
            }
            QCOMPARE(status, 200);
            ++syncs;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        stop = true;
        for (auto& thread : threads) thread.join();
        qInfo("%d syncs beside %d flood pushes; %zu refused", syncs, flooded.load(),
              refusals.size());
        QVERIFY2(refusals.size() <= 1,
                 qPrintable(QString("the victim was refused %1 times, first with %2")
                                .arg(refusals.size())
                                .arg(refusals.empty() ? 0 : refusals.front())));
        QVERIFY(flooded > 2 * kFlooders * kConnections);
    }
};

QTEST_GUILESS_MAIN(TestPushLanes)
#include "TestPushLanes.moc"
