// The body budget on its own: what a newcomer refused for room takes back, and from whom.

#include <QtTest>
#include <optional>
#include <vector>

#include "http/BodyBudget.h"

using namespace orvel::server;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

BodyBudget::Limits limits() {
    // 100 MiB, of which 10 for small bodies; 40 MiB per identity, 60 per network.
    return {100 * kMiB, 10 * kMiB, 64 * 1024, 40 * kMiB, 60 * kMiB};
}

}  // namespace

class TestBodyBudget : public QObject {
    Q_OBJECT

  private slots:
    // Two networks fill the budget: one with three slow bodies, one with two. A newcomer that
    // does not fit ends the body that has arrived slowest of the network holding the most, and
    // only that one; the budget gives back what it held at once.
    void aNewcomerEndsTheSlowestBodyOfTheLargestHolder() {
        BodyBudget budget(limits());
        std::vector<int> ended;
        std::vector<BodyReservation> held;
        const auto hold = [&](int id, const char* identity, const char* network,
                              std::size_t received) {
            auto reserved = budget.reserve(18 * kMiB, {identity, network},
                                           [&ended, id] { ended.push_back(id); });
            if (!reserved) return false;
            reserved->progress(received);
            held.push_back(std::move(*reserved));
            return true;
        };
        QVERIFY(hold(0, "install a", "192.0.2.1", 4 * kMiB));
        QVERIFY(hold(1, "install a", "192.0.2.1", 1 * kMiB));  // the slowest of the largest
        QVERIFY(hold(2, "install b", "192.0.2.1", 3 * kMiB));
        QVERIFY(hold(3, "install c", "198.51.100.7", 0));  // slower, but its network holds less
        QVERIFY(hold(4, "install c", "198.51.100.7", 2 * kMiB));
        QCOMPARE(budget.used(), 90 * kMiB);

        auto newcomer = budget.reserve(2 * kMiB, {"install d", "203.0.113.5"});
        QVERIFY(newcomer);
        QCOMPARE(ended, std::vector<int>{1});
        QVERIFY(held[1].ended());
        QVERIFY(!held[0].ended() && !held[3].ended());
        QCOMPARE(budget.used(), 74 * kMiB);
        // The ended body's reservation is given back once, when it goes.
        held.erase(held.begin() + 1);
        QCOMPARE(budget.used(), 74 * kMiB);
        QVERIFY(!held.front().ended());
        QVERIFY(held.front().complete());
    }

    // A holder gives way only while it holds more than the newcomer's would with its body, and
    // a body that arrived whole is never ended: otherwise the newcomer is refused and nothing
    // is taken.
    void nothingIsTakenFromHoldersNoLargerThanTheNewcomer() {
        BodyBudget budget(limits());
        std::vector<int> ended;
        std::vector<BodyReservation> held;
        for (int i = 0; i < 5; ++i) {
            const std::string network = "192.0.2." + std::to_string(i);
            auto reserved = budget.reserve(18 * kMiB, {"install " + network, network},
                                           [&ended, i] { ended.push_back(i); });
            QVERIFY(reserved);
            held.push_back(std::move(*reserved));
        }
        // Each holds 18 MiB; a newcomer of 18 MiB would hold as much.
        QVERIFY(!budget.reserve(18 * kMiB, {"install n", "203.0.113.5"}));
        // Whole bodies are beyond reach, whoever holds them.
        for (auto& reservation : held) QVERIFY(reservation.complete());
        QVERIFY(!budget.reserve(2 * kMiB, {"install n", "203.0.113.5"}));
        QVERIFY(ended.empty());
        QCOMPARE(budget.used(), 90 * kMiB);
        // Small bodies still have their floor.
        QVERIFY(budget.reserve(32 * 1024, {"install n", "203.0.113.5"}));
    }
};

QTEST_GUILESS_MAIN(TestBodyBudget)
#include "TestBodyBudget.moc"
