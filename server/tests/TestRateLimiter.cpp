// The per-key allowance on a clock the test moves by hand, and the waits told to refused
// clients.

#include <QtTest>
#include <chrono>
#include <set>
#include <string>

#include "http/RateLimiter.h"

using orvel::server::RateLimiter;
using namespace std::chrono_literals;

class TestRateLimiter : public QObject {
    Q_OBJECT

  private:
    RateLimiter::Clock::time_point now_{};
    RateLimiter::Now clock() {
        return [this] { return now_; };
    }

  private slots:
    void burstThenRefillOverThePeriod() {
        RateLimiter limiter(3, 60s, clock());
        for (int i = 0; i < 3; ++i) QVERIFY(limiter.tryAcquire("a"));
        QVERIFY(!limiter.tryAcquire("a"));
        QVERIFY(limiter.tryAcquire("b"));  // keys are independent

        now_ += 19s;  // a third of the period refills one request, not yet
        QVERIFY(!limiter.tryAcquire("a"));
        now_ += 1s;
        QVERIFY(limiter.tryAcquire("a"));
        QVERIFY(!limiter.tryAcquire("a"));

        now_ += 1h;  // a long pause refills the burst, never more
        for (int i = 0; i < 3; ++i) QVERIFY(limiter.tryAcquire("a"));
        QVERIFY(!limiter.tryAcquire("a"));
    }

    void refusedRequestsDoNotCount() {
        RateLimiter limiter(1, 10s, clock());
        QVERIFY(limiter.tryAcquire("k"));
        for (int i = 0; i < 5; ++i) {
            now_ += 1s;
            QVERIFY(!limiter.tryAcquire("k"));
        }
        now_ += 5s;  // 10 s after the one request that counted
        QVERIFY(limiter.tryAcquire("k"));
    }

    // At the bound on keys, those whose allowance is whole again are forgotten; a key in the
    // middle of its limit is not.
    void memoryIsBoundedWithoutForgettingLimitedKeys() {
        RateLimiter limiter(2, 60s, clock());
        for (std::size_t i = 0; i + 1 < RateLimiter::kMaxKeys; ++i) {
            QVERIFY(limiter.tryAcquire("idle-" + std::to_string(i)));
        }
        now_ += 60s;  // the idle keys are whole again
        QVERIFY(limiter.tryAcquire("busy"));
        QVERIFY(limiter.tryAcquire("busy"));
        QCOMPARE(limiter.trackedKeys(), RateLimiter::kMaxKeys);

        now_ += 1s;
        QVERIFY(limiter.tryAcquire("newcomer"));
        QCOMPARE(limiter.trackedKeys(), std::size_t(2));
        QVERIFY(!limiter.tryAcquire("busy"));
    }

    // A Retry-After never tells a client to come back before its wait is over, and clients
    // refused together are told different times, so that they do not return in one burst.
    void retryAfterIsSpreadAboveTheWait_data() {
        QTest::addColumn<double>("wait");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::newRow("under a second") << 0.2 << 1 << 2;
        QTest::newRow("30 s") << 30.0 << 30 << 37;
        QTest::newRow("an hour") << 3600.0 << 3600 << 4500;
    }
    void retryAfterIsSpreadAboveTheWait() {
        QFETCH(double, wait);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        std::set<int> told;
        for (int i = 0; i < 200; ++i) {
            const int value = std::stoi(RateLimiter::retryAfter(wait));
            QVERIFY2(value >= lowest && value <= highest, qPrintable(QString::number(value)));
            told.insert(value);
        }
        QVERIFY(told.size() > 1);
    }
};

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "TestRateLimiter.moc"
