// One account rewriting its whole dictionary from several connections at once, on SQLite and on
// PostgreSQL: its writes go one at a time and a step at a time, so that others' registrations and
// the health check are answered meanwhile about as fast as on a quiet server.

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "LexiconRewriteFlood.h"
#include "LexiconRewrites.h"
#include "ServerProcess.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTerms = 6'000;
constexpr int kFloodConnections = 16;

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

    // Registrations and health checks are timed first on the quiet server, then during the
    // flood: there they wait at most for one short step of one rewrite, so they stay within a
    // few times their quiet latency (they waited for whole rewrites, several in a row, while the
    // account's pushes held every thread of the store's pool and its only SQLite connection).
    void rewritesLeaveOthersServed() {
        ServerConfig config;
        config.registrationsPerHour = 1'000'000;
        config.syncRequestsPerMinute = 1'000'000;
        config.syncRowsPerMinute = 100'000'000;  // the rewrites themselves are the load here
        AccountRig rig(kind(), config);
        const std::string session = rig.signIn("rewrite@example.com");
        QVERIFY(!session.empty());
        const httplib::Headers auth{{"Authorization", session}};
        LexiconRewrites rewrites(kTerms, 24);
        const auto push = [&](httplib::Client& via, const std::string& body) {
            const auto res = via.Post("/api/account/lexicon", auth, body, "application/json");
            return res ? res->status : -1;
        };
        auto client = keepAliveClient(rig.server().port(), std::chrono::seconds(120));
        QCOMPARE(push(client, rewrites.next()), 200);
        std::vector<double> registrationMs[2];  // quiet, flooded
        std::vector<double> healthMs[2];
        const auto measure = [&](int when) {
            auto start = Clock::now();
            if (registerInstall(client).empty()) return false;
            registrationMs[when].push_back(msSince(start));
            start = Clock::now();
            const auto health = client.Get("/healthz");
            if (!health || health->status != 200) return false;
            healthMs[when].push_back(msSince(start));
            return true;
        };
        for (int i = 0; i < 15; ++i) QVERIFY(measure(0));

        LexiconRewriteFlood flood(rig.server().port(), auth, rewrites, kFloodConnections);
        // Measured once the flood is under way, for as long as it takes to see it rewrite.
        QTRY_VERIFY_WITH_TIMEOUT(flood.rewritten() >= 1, 120000);
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        const int before = flood.rewritten();
        bool answered = true;
        while (answered && (registrationMs[1].size() < 15 || flood.rewritten() < before + 1) &&
               Clock::now() < deadline) {
            answered = measure(1);
        }
        flood.stop();
        const int rewritten = flood.rewritten();

        const double quiet = median(registrationMs[0]) + median(healthMs[0]);
        const double limit = 3 * quiet + 25;
        const QString figures = QString(
                                    "quiet: registration p50 %1 ms, health p50 %2 ms; flooded: "
                                    "%3 ms and %4 ms (limit %5 ms); %6 rewrites")
                                    .arg(median(registrationMs[0]))
                                    .arg(median(healthMs[0]))
                                    .arg(median(registrationMs[1]))
                                    .arg(median(healthMs[1]))
                                    .arg(limit)
                                    .arg(rewritten);
        qInfo("%s", qPrintable(figures));
        QVERIFY(answered);
        QCOMPARE(flood.unexpected(), 0);
        QVERIFY2(rewritten >= before + 1, qPrintable(figures));  // the flood went on throughout
        QVERIFY2(median(registrationMs[1]) < limit, qPrintable(figures));
        QVERIFY2(median(healthMs[1]) < limit, qPrintable(figures));
    }
};

QTEST_GUILESS_MAIN(TestSyncFlood)
#include "TestSyncFlood.moc"
