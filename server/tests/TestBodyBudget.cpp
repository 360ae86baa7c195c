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

    // The pieces of answers: each is reserved at a bound and charged what it really holds once
    // made, so that the rest of the bound is room for others; and an answer's progress is
    // judged over the whole answer, so that of one holder's pieces the answer taken slowest
    // since it began is ended first, however fresh its piece.
    void piecesAreChargedWhatTheyHoldAndJudgedByTheirAnswer() {
        BodyBudget budget(BodyBudget::Limits{10 * kMiB, 0, 0, 5 * kMiB, 5 * kMiB});
        std::vector<int> ended;
        std::vector<BodyReservation> held;
        const auto now = BodyBudget::Clock::now();
        // Three pieces of 2 MiB bounds from one holder, each holding 1 MiB once made: the
        // holder's share of 5 MiB has room for the third only once the first two are charged
        // what they hold.
        for (int id = 0; id < 3; ++id) {
            // Answer 1 began 60 s ago and has sent 1 MiB; the others began now, nothing sent.
            const auto since = id == 1 ? now - std::chrono::seconds(60) : now;
            auto piece = budget.reserve(
                2 * kMiB, {"account a", "192.0.2.1"}, [&ended, id] { ended.push_back(id); }, since);
            QVERIFY2(piece, qPrintable(QString::number(id)));
            piece->progress(id == 1 ? 1 * kMiB : 0);
            piece->resize(1 * kMiB);
            held.push_back(std::move(*piece));
        }
        QCOMPARE(budget.used(), 3 * kMiB);
        // Another holder fills the rest.
        for (int id = 3; id < 6; ++id) {
            auto piece = budget.reserve(2 * kMiB, {"account b", "198.51.100.7"},
                                        [&ended, id] { ended.push_back(id); });
            if (id < 5) {
                QVERIFY(piece);
                piece->progress(4 * kMiB);
                held.push_back(std::move(*piece));
            } else {
                // Its share (5 MiB) has no room for a third bound.
                QVERIFY(!piece);
            }
        }
        QCOMPARE(budget.used(), 7 * kMiB);
        // A newcomer of 3.5 MiB: b holds 4 MiB, a 3, the newcomer would hold 3.5; b gives way.
        auto newcomer = budget.reserve(7 * kMiB / 2, {"account n", "203.0.113.5"});
        QVERIFY(newcomer);
        QCOMPARE(ended.size(), std::size_t(1));
        QVERIFY(ended.front() == 3 || ended.front() == 4);
        // Now a holds the most. With 1 MiB sent over 60 s, answer 1 has been taken faster than
        // answers 0 and 2, which sent nothing, though its piece is as fresh as theirs.
        ended.clear();
        auto second = budget.reserve(2 * kMiB, {"account m", "203.0.113.9"});
        QVERIFY(second);
        QCOMPARE(ended.size(), std::size_t(1));
        QVERIFY(ended.front() == 0 || ended.front() == 2);
        QCOMPARE(budget.used(), 19 * kMiB / 2);
    }
};

QTEST_GUILESS_MAIN(TestBodyBudget)
#include "TestBodyBudget.moc"
