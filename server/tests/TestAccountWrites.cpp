// The account writes' places on their own: large pushes take turns across accounts, one place
// in the queue per account, so that the second push of a busy account never stands before
// another account's first, nor takes a waiting place from it; small ones never wait for large
// ones of others.

#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routes/AccountWrites.h"

using namespace orvel::server;
using Kind = AccountWrites::Kind;
using namespace std::chrono_literals;

namespace {

// A push that takes its turn on a thread of its own and holds it until released.
class Push {
  public:
    Push(AccountWrites& writes, std::string account, Kind kind, std::size_t rows,
         std::vector<std::string>& order, std::mutex& orderMutex)
        : thread_([&, account = std::move(account), kind, rows] {
              HttpResponse res;
              auto turn = writes.begin(account, kind, rows, res, 60s);
              {
                  const std::lock_guard lock(orderMutex);
                  if (turn) order.push_back(account + (kind == Kind::History ? "/h" : "/d"));
              }
              std::unique_lock lock(mutex_);
              status_ = turn ? 200 : res.status;
              changed_.notify_all();
              changed_.wait(lock, [this] { return released_; });
          }) {}
    ~Push() {
        release();
        thread_.join();
    }

    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The status once it ran (200) or was refused; 0 while it waits after `wait`.
    int status(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [this] { return status_ != 0; });
        return status_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int status_ = 0;
    bool released_ = false;
    std::thread thread_;
};

bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

class TestAccountWrites : public QObject {
    Q_OBJECT

    RateLimiter rows_{100'000'000, std::chrono::seconds(60)};
    std::vector<std::string> order_;
    std::mutex orderMutex_;

    std::unique_ptr<Push> push(AccountWrites& writes, const std::string& account, Kind kind,
                               std::size_t rows = 1) {
        return std::make_unique<Push>(writes, account, kind, rows, order_, orderMutex_);
    }

  private slots:
    void init() { order_.clear(); }

    // Four accounts run large pushes; x queues, its second push waits behind its first, then v
    // queues. When places free up, x runs, then v, and only then x's second: it went to the back
    // when x's first ended, and waits for the next place.
    void largePlacesGoRoundTheAccounts() {
        AccountWrites writes(rows_);
        std::vector<std::unique_ptr<Push>> running;
        for (int i = 0; i < AccountWrites::kMaxRunning; ++i) {
            running.push_back(push(writes, "r" + std::to_string(i), Kind::Dictionary));
            QCOMPARE(running.back()->status(30s), 200);
        }
        auto first = push(writes, "x", Kind::Dictionary);
        QVERIFY(waitFor([&] { return writes.crowded("x", Kind::Dictionary); }));
        // A history push of that many rows is large by its rows alone.
        auto second = push(writes, "x", Kind::History, AccountWrites::kMaxSmallWork + 1);
        QVERIFY(waitFor([&] { return writes.crowded("x", Kind::History); }));
        auto victim = push(writes, "v", Kind::Dictionary);
        QVERIFY(waitFor([&] { return writes.crowded("v", Kind::Dictionary); }));
        QCOMPARE(first->status(0ms), 0);

        running[0]->release();
        QCOMPARE(first->status(30s), 200);
        first->release();
        QCOMPARE(victim->status(30s), 200);
        QCOMPARE(second->status(100ms), 0);
        running[1]->release();
        QCOMPARE(second->status(30s), 200);
        const std::vector<std::string> expected{"r0/d", "r1/d", "r2/d", "r3/d",
                                                "x/d",  "v/d",  "x/h"};
        QCOMPARE(order_, expected);
    }

    // With every place running, eight accounts with two large pushes each hold the eight
    // waiting places, one each: the second pushes wait for their own accounts and take none, so
    // a ninth account is still refused at once, with 503. A push of few rows into a dictionary
    // known to be small needs no place; one whose dictionary is not known yet does.
    void eachAccountHoldsOneWaitingPlace() {
        AccountWrites writes(rows_);
        {
            HttpResponse res;
            const auto turn = writes.begin("small", Kind::Dictionary, 20, res, 0ms);
            QVERIFY(turn);
            turn->holds(20);
        }
        std::vector<std::unique_ptr<Push>> pushes;
        for (int i = 0; i < AccountWrites::kMaxRunning; ++i) {
            pushes.push_back(push(writes, "r" + std::to_string(i), Kind::Dictionary));
            QCOMPARE(pushes.back()->status(30s), 200);
        }
        for (int i = 0; i < AccountWrites::kMaxWaiting; ++i) {
            const std::string account = "w" + std::to_string(i);
            pushes.push_back(push(writes, account, Kind::Dictionary));
            QVERIFY(waitFor([&] { return writes.crowded(account, Kind::Dictionary); }));
            pushes.push_back(
                push(writes, account, Kind::History, AccountWrites::kMaxSmallWork + 1));
            QVERIFY(waitFor([&] { return writes.crowded(account, Kind::History); }));
        }
        HttpResponse res;
        QVERIFY(!writes.begin("late", Kind::Dictionary, 1, res, 0ms));
        QCOMPARE(res.status, 503);
        QCOMPARE(res.headers.size(), std::size_t(1));
        QCOMPARE(res.headers.front().first, std::string("Retry-After"));

        HttpResponse small;
        QVERIFY(writes.begin("small", Kind::Dictionary, 10, small, 0ms));
        HttpResponse unknown;
        QVERIFY(!writes.begin("unknown", Kind::Dictionary, 10, unknown, 0ms));
        QCOMPARE(unknown.status, 503);
        QCOMPARE(order_.size(), std::size_t(AccountWrites::kMaxRunning));
        // All released at once: each waiting one then ends as soon as it runs.
        for (auto& held : pushes) held->release();
        pushes.clear();
    }
};

QTEST_GUILESS_MAIN(TestAccountWrites)
#include "TestAccountWrites.moc"
