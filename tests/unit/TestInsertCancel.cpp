/*
 * These tests pin the rules of a cancellation book that hands out generation numbers. Each
 * insertion takes a number with begin() and gives it back with end(), and a cancel marks the
 * numbers that are active at that moment. One test walks through the states in order, and the
 * other has threads share a single book.
 */
#include <QTest>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "inject/InsertCancel.h"

using namespace orvel;

class TestInsertCancel : public QObject {
    Q_OBJECT

  private slots:
    void insertGenerations() {
        InsertCancel book;
        QCOMPARE(book.begin(), uint64_t(1));  // the first insertion gets generation 1
        book.end(1);
        QCOMPARE(book.begin(), uint64_t(2));
        const uint64_t g3 = book.begin();
        const uint64_t g4 = book.begin();
        QCOMPARE(g3, uint64_t(3));
        book.end(2);
        // Generations 1 and 2 have ended by now, so the cancel reaches 3 and 4.
        book.cancelActive();
        QVERIFY(book.isCancelled(3) && book.isCancelled(4));
        const uint64_t g5 = book.begin();
        QVERIFY(!book.isCancelled(g5));  // started after the cancel
        book.end(g3);
        // Ending a generation drops its cancelled mark too, while 4, cancelled but not ended,
        // keeps its mark and stays active.
        QVERIFY(!book.isCancelled(3));
        QVERIFY(book.isCancelled(g4));
        QVERIFY(book.snapshot().active == (std::set<uint64_t>{g4, g5}));
    }

    void oneBookFromManyThreads() {
        // Generations taken from several threads are distinct and all end.
        InsertCancel book;
        std::vector<std::thread> threads;
        std::mutex seenLock;
        std::set<uint64_t> seen;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    const uint64_t g = book.begin();
                    {
                        // The lock guards just the set; begin() and end() run outside it, so the
                        // book has to do its own locking.
                        std::lock_guard lock(seenLock);
                        seen.insert(g);
                    }
                    book.end(g);
                }
            });
        }
        for (auto& t : threads) t.join();
        // A number handed out twice would collapse in the set and leave fewer than 4 × 100.
        QCOMPARE(seen.size(), size_t(400));
        QVERIFY(book.snapshot().active.empty());
    }
};

QTEST_GUILESS_MAIN(TestInsertCancel)
#include "TestInsertCancel.moc"
