/*
 * Tests timers, cancellable sleep and the hop to a worker thread and back, on a scheduler whose
 * clock the tests move by hand and on one that runs in real time. Two coroutines, sleeper() and
 * worker(), do the waiting and write what they saw through pointers, so the locals they point to
 * must live until the coroutine has finished. Virtual tests drive it with advance() or
 * runUntilIdle(). Qt tests use waiting macros that keep the event loop turning, without which
 * nothing would resume.
 */
#include <QCoroTask>
#include <QTest>

#include <thread>

#include "platform/fake/VirtualScheduler.h"
#include "platform/linux/QtScheduler.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// fullTime has three states: empty while the sleep lasts, true after the whole delay, false when
// it was cut short. The other two fields mean something only once it is set.
struct SleepResult {
    std::optional<bool> fullTime;
    Date wokeAt;
    std::thread::id thread;
};

// The token is taken by value so that the coroutine keeps its own copy; a reference to the {} some
// callers pass would dangle after the first suspension. Callers drop the returned task, which has
// already run to its first wait and goes on without it.
QCoro::Task<void> sleeper(Scheduler* scheduler, Duration delay, CancelToken token,
                          SleepResult* out) {
    const bool full = co_await scheduler->sleep(delay, token);
    out->fullTime = full;
    out->wokeAt = scheduler->now();
    out->thread = std::this_thread::get_id();
}

// workThread is written on the worker and read by the tests only after result has arrived on the
// main thread, so it needs no lock.
QCoro::Task<void> worker(Scheduler* scheduler, std::thread::id* workThread,
                         std::thread::id* resumeThread, int* result) {
    std::function<int()> work = [workThread] {
        *workThread = std::this_thread::get_id();
        return 42;
    };
    auto awaitable = scheduler->offMain<int>(std::move(work));
    *result = co_await std::move(awaitable);
    *resumeThread = std::this_thread::get_id();
}

// Dates are seconds since 1970 as doubles: compare spans to a microsecond.
bool near(double a, double b) {
    // Near 1.7e9 seconds neighbouring doubles lie about 2.4e-7 apart, so an exact comparison of
    // 0.1 would fail, while a microsecond allows for a few such steps.
    return std::abs(a - b) < 1e-6;
}

}  // namespace

class TestScheduler : public QObject {
    Q_OBJECT

  private slots:
    void timersRunInDueOrderAtTheirTime() {
        VirtualScheduler s;
        const Date start = s.now();
        QStringList order;
        QList<double> at;
        s.after(300ms, [&] {
            order << "c";
            at << (s.now() - start);
        });
        s.after(100ms, [&] {
            order << "a";
            at << (s.now() - start);
        });
        // Lies between the others in time, so an "x" in the order would show that cancel() had no
        // effect.
        const auto cancelled = s.after(200ms, [&] { order << "x"; });
        s.after(100ms, [&] {
            order << "b";
            at << (s.now() - start);
        });
        s.cancel(cancelled);
        // Runs "a" and "b", both due at 100 ms, in the order they were added, and stops short of
        // "c". Inside a callback now() gives the time the timer was due, 0.1, not the 0.25 where
        // this call ends.
        s.advance(250ms);
        QCOMPARE(order, (QStringList{"a", "b"}));
        QVERIFY(near(s.now() - start, 0.25));
        // Reaches exactly 300 ms: a timer due at the very end of the step still runs.
        s.advance(50ms);
        QCOMPARE(order, (QStringList{"a", "b", "c"}));
        QCOMPARE(at.size(), 3);
        QVERIFY(near(at[0], 0.1) && near(at[1], 0.1) && near(at[2], 0.3));
        QCOMPARE(s.pendingTimers(), size_t(0));
    }

    void repeatingTimerStopsWhenCancelledFromItsOwnCallback() {
        VirtualScheduler s;
        int ticks = 0;
        // Declared before every() because the callback captures it by reference. The first tick
        // comes during advance(), when the id has long been assigned. Uncancelled, 1000 ms would
        // give ten ticks.
        Scheduler::TimerId id = 0;
        id = s.every(100ms, [&] {
            if (++ticks == 3) s.cancel(id);
        });
        s.advance(1000ms);
        QCOMPARE(ticks, 3);
        QCOMPARE(s.pendingTimers(), size_t(0));
    }

    void sleepWakesAfterItsDelay() {
        VirtualScheduler s;
        const Date start = s.now();
        SleepResult r;
        sleeper(&s, 2500ms, {}, &r);
        s.advance(2499ms);
        QVERIFY(!r.fullTime);
        s.advance(1ms);
        QCOMPARE(r.fullTime, std::optional<bool>(true));
        QVERIFY(near(r.wokeAt - start, 2.5));
    }

    void cancelWakesASleepEarlyAndDropsItsTimer() {
        VirtualScheduler s;
        const Date start = s.now();
        CancelToken token;
        SleepResult r;
        sleeper(&s, 60s, token, &r);
        s.advance(400ms);
        // Cancelled from another thread: the sleeper still resumes on the main thread.
        std::thread([token] { token.cancel(); }).join();
        // Cancelling does not resume the sleeper by itself; that waits for the scheduler to run.
        // The clock stays at 0.4 s, and the 60 s timer must be gone afterwards.
        QVERIFY(!r.fullTime);
        s.runUntilIdle();
        QCOMPARE(r.fullTime, std::optional<bool>(false));
        QVERIFY(near(r.wokeAt - start, 0.4));
        QCOMPARE(r.thread, std::this_thread::get_id());
        QCOMPARE(s.pendingTimers(), size_t(0));
    }

    void sleepWithACancelledTokenDoesNotWait() {
        VirtualScheduler s;
        CancelToken token;
        token.cancel();
        SleepResult r;
        sleeper(&s, 10s, token, &r);
        // Already set although the clock was not moved: the coroutine ran to its end inside the
        // call.
        QCOMPARE(r.fullTime, std::optional<bool>(false));
        QCOMPARE(s.pendingTimers(), size_t(0));
    }

    void offMainRunsOnAWorkerAndResumesOnMain() {
        VirtualScheduler s;
        std::thread::id workThread, resumeThread;
        int result = 0;
        worker(&s, &workThread, &resumeThread, &result);
        s.runUntilIdle();
        QCOMPARE(result, 42);
        QVERIFY(workThread != std::this_thread::get_id());
        QCOMPARE(resumeThread, std::this_thread::get_id());
    }

    void qtSchedulerSleepsAndCancels() {
        QtScheduler s;
        SleepResult full;
        const Date start = s.now();
        sleeper(&s, 30ms, {}, &full);
        QTRY_VERIFY_WITH_TIMEOUT(full.fullTime.has_value(), 2000);
        QCOMPARE(full.fullTime, std::optional<bool>(true));
        // Allows one millisecond less than the 30 asked for. Lateness is limited only by the two
        // seconds of the wait above.
        QVERIFY(full.wokeAt - start >= 0.029);

        CancelToken token;
        SleepResult early;
        sleeper(&s, 60s, token, &early);
        std::thread([token] { token.cancel(); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(early.fullTime.has_value(), 2000);
        QCOMPARE(early.fullTime, std::optional<bool>(false));
        QCOMPARE(early.thread, std::this_thread::get_id());
    }

    void qtSchedulerPostsToMainAndWorksOffMain() {
        QtScheduler s;
        std::thread::id postedOn;
        // Joined first, so the callback is already queued when the wait begins. A default thread
        // id equals no running thread, so the comparison cannot succeed before the callback has
        // run.
        std::thread([&s, &postedOn] {
            s.post([&postedOn] { postedOn = std::this_thread::get_id(); });
        }).join();
        QTRY_COMPARE_WITH_TIMEOUT(postedOn, std::this_thread::get_id(), 2000);

        std::thread::id workThread, resumeThread;
        int result = 0;
        worker(&s, &workThread, &resumeThread, &result);
        QTRY_COMPARE_WITH_TIMEOUT(result, 42, 2000);
        QVERIFY(workThread != std::this_thread::get_id());
        QCOMPARE(resumeThread, std::this_thread::get_id());

        bool fired = false;
        const auto id = s.after(10ms, [&] { fired = true; });
        s.cancel(id);
        // Keeps the event loop turning for five times the delay, long enough for a timer that was
        // still armed to show itself.
        QTest::qWait(50);
        QVERIFY(!fired);
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "TestScheduler.moc"
