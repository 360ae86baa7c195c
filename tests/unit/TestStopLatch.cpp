#include <QCoroTask>
#include <QTest>

#include <memory>
#include <thread>

#include "platform/StopLatch.h"
#include "platform/fake/VirtualScheduler.h"
#include "platform/linux/QtScheduler.h"

using namespace orvel;

namespace {

struct Waited {
    bool resumed = false;
    std::thread::id thread;
};

QCoro::Task<void> waitFor(StopLatch latch, Waited* out) {
    auto waiting = latch.wait();
    co_await std::move(waiting);
    out->resumed = true;
    out->thread = std::this_thread::get_id();
}

}  // namespace

class TestStopLatch : public QObject {
    Q_OBJECT

  private slots:
    // Set before, during or after the wait, from this thread or another: the waiter continues
    // exactly once, on the main thread, and never inside the call to set().
    void waiterContinuesOnceOnTheMainThread_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("set before the wait") << "before";
        QTest::newRow("set while waiting") << "after";
        QTest::newRow("set from another thread") << "thread";
        QTest::newRow("set twice") << "twice";
    }

    void waiterContinuesOnceOnTheMainThread() {
        QFETCH(QString, when);
        VirtualScheduler scheduler;
        StopLatch latch(scheduler);
        Waited waited;
        if (when == "before") latch.set();
        waitFor(latch, &waited);
        if (when == "before") {
            // Already set: no suspension, nothing left for the event loop.
            QVERIFY(waited.resumed);
            QCOMPARE(waited.thread, std::this_thread::get_id());
            return;
        }
        scheduler.runUntilIdle();
        QVERIFY(!waited.resumed);
        QVERIFY(!latch.isSet());

        if (when == "thread") {
            std::thread setter([latch] { latch.set(); });
            setter.join();
        } else {
            latch.set();
            if (when == "twice") latch.set();
        }
        QVERIFY(latch.isSet());
        QVERIFY(!waited.resumed);  // not inside set()
        scheduler.runUntilIdle();
        QVERIFY(waited.resumed);
        QCOMPARE(waited.thread, std::this_thread::get_id());
    }

    // Copies share one state: the setter's copy may be gone before the waiter continues.
    void copiesShareOneState() {
        VirtualScheduler scheduler;
        auto owner = std::make_unique<StopLatch>(scheduler);
        const StopLatch copy = *owner;
        Waited waited;
        waitFor(copy, &waited);
        owner->set();
        owner.reset();
        scheduler.runUntilIdle();
        QVERIFY(waited.resumed);
        QVERIFY(copy.isSet());
    }

    // On the application's scheduler a set from a worker thread resumes the waiter from the
    // main thread's event loop.
    void workerSetResumesOnTheEventLoop() {
        QtScheduler scheduler;
        StopLatch latch(scheduler);
        Waited waited;
        waitFor(latch, &waited);
        std::thread setter([latch] { latch.set(); });
        QTRY_VERIFY_WITH_TIMEOUT(waited.resumed, 10000);
        setter.join();
        QCOMPARE(waited.thread, std::this_thread::get_id());
    }
};

QTEST_GUILESS_MAIN(TestStopLatch)
#include "TestStopLatch.moc"
