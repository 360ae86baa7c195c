// One account rewriting its whole dictionary from several connections at once, on SQLite and on
// PostgreSQL: its writes go one at a time and a step at a time, so that others' registrations and
// the health check are answered meanwhile in a fraction of the time one rewrite takes.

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

constexpr int kTerms = 6'000;
constexpr int kFloodConnections = 8;

// A push of the same kTerms terms, each stamped `updatedAt`: every one of them newer than the
// last push's, so that every row is written again.
std::string rewrite(double updatedAt) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", updatedAt);
    std::string body = R"({"terms":[)";
    body.reserve(std::size_t(kTerms) * 160);
    for (int i = 0; i < kTerms; ++i) {
        if (i > 0) body += ',';
        body += R"({"term":"term-)" + std::to_string(i) +
                R"(-xxxxxxxxxxxxxxxxxxxxxxxx","script":"en","source":"manual","approved":true,)"
                R"("protected":false,"score":1.5,"updatedAt":)" +
                stamp + R"(,"deleted":false})";
    }
    return body + R"(],"aliases":[]})";
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

class TestSyncFlood : public QObject {
    Q_OBJECT

    StoreKind kind() const { return currentStore(); }

  private slots:
    void initTestCase_data() { addStoreRows(); }
    void init() { ORVEL_REQUIRE_STORE(kind()); }

    // The time one rewrite takes alone is measured first, in the same run; during the flood,
    // registrations and health checks wait at most for a step of one rewrite, well under a third
    // of it (they waited for whole rewrites, several at once, while the account's pushes held
    // every thread of the store's pool and its only SQLite connection).
    void rewritesLeaveOthersServed() {
        ServerConfig config;
        config.registrationsPerHour = 1'000'000;
        config.syncRequestsPerMinute = 1'000'000;
        config.syncRowsPerMinute = 100'000'000;  // the rewrites themselves are the load here
        AccountRig rig(kind(), config);
        const std::string session = rig.signIn("rewrite@example.com");
        QVERIFY(!session.empty());
        const httplib::Headers auth{{"Authorization", session}};
        std::atomic<int> stamp{1};
        const auto push = [&](httplib::Client& via) {
            const auto res = via.Post("/api/account/lexicon", auth, rewrite(double(stamp++)),
                                      "application/json");
            return res ? res->status : -1;
        };

        std::vector<double> alone;
        {
            auto client = keepAliveClient(rig.server().port(), std::chrono::seconds(120));
            for (int i = 0; i < 3; ++i) {
                const auto start = Clock::now();
                QCOMPARE(push(client), 200);
                alone.push_back(msSince(start));
            }
        }
        const double rewriteMs = median(alone);

        std::atomic<bool> stop{false};
        std::atomic<int> rewritten{0};
        std::atomic<int> unexpected{0};
        std::vector<std::thread> flooders;
        for (int c = 0; c < kFloodConnections; ++c) {
            flooders.emplace_back([&] {
                auto mine = keepAliveClient(rig.server().port(), std::chrono::seconds(120));
                while (!stop) {
                    const int status = push(mine);
                    if (status == 200) {
                        ++rewritten;
                    } else if (status != 429) {
                        ++unexpected;
                    }
                }
            });
        }
        // Measured once the flood is under way, for as long as it takes to see it rewrite.
        QTRY_VERIFY_WITH_TIMEOUT(rewritten >= 1, 120000);
        std::vector<double> registrationMs;
        std::vector<double> healthMs;
        auto client = keepAliveClient(rig.server().port(), std::chrono::seconds(120));
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        const int before = rewritten;
        while ((registrationMs.size() < 15 || rewritten < before + 2) && Clock::now() < deadline) {
            auto start = Clock::now();
            QVERIFY(!registerInstall(client).empty());
            registrationMs.push_back(msSince(start));
            start = Clock::now();
            const auto health = client.Get("/healthz");
            QVERIFY(health && health->status == 200);
            healthMs.push_back(msSince(start));
        }
        stop = true;
        for (auto& thread : flooders) thread.join();

        const QString figures = QString(
                                    "one rewrite %1 ms; under the flood registration p50 %2 ms, "
                                    "health p50 %3 ms; %4 rewrites")
                                    .arg(rewriteMs)
                                    .arg(median(registrationMs))
                                    .arg(median(healthMs))
                                    .arg(rewritten.load());
        qInfo("%s", qPrintable(figures));
        QCOMPARE(unexpected.load(), 0);
        QVERIFY2(rewritten >= before + 2, qPrintable(figures));  // the flood went on throughout
        QVERIFY2(median(registrationMs) < rewriteMs / 3, qPrintable(figures));
        QVERIFY2(median(healthMs) < rewriteMs / 3, qPrintable(figures));
    }
};

QTEST_GUILESS_MAIN(TestSyncFlood)
#include "TestSyncFlood.moc"
