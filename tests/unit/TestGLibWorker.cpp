// GLib's headers come before Qt's, whose keywords they would otherwise trip over.
#include <glib.h>

#include <QCoroTask>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include "platform/linux/GLibWorker.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// What the awaiting side saw.
struct Seen {
    QList<int> values;
    int resumed = 0;
    bool onMain = false;
};

QCoro::Task<void> awaitCall(GLibWorker* worker, std::function<int()> work, int fallback,
                            std::chrono::milliseconds deadline, std::shared_ptr<Seen> seen) {
    auto call = worker->call<int>(std::move(work), fallback, deadline);
    const int value = co_await std::move(call);
    seen->values.append(value);
    ++seen->resumed;
    seen->onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Holds a job on the worker until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return open; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

class TestGLibWorker : public QObject {
    Q_OBJECT

  private slots:
    // Sources that a job attaches to its thread-default context are dispatched on the worker,
    // while the main thread iterates the default context; the answer comes on the main thread.
    void sourcesOfAJobAreDispatchedOnTheWorkerOnly() {
        GLibWorker worker;
        struct Probe {
            std::atomic<bool> ownContext{false};
            std::atomic<bool> dispatchedOnWorker{false};
            std::atomic<int> dispatched{0};
            std::thread::id worker;
        };
        auto probe = std::make_shared<Probe>();
        std::function<int()> attach = [probe] {
            GMainContext* context = g_main_context_get_thread_default();
            probe->ownContext = context && context != g_main_context_default();
            probe->worker = std::this_thread::get_id();
            GSource* idle = g_idle_source_new();
            g_source_set_callback(
                idle,
                [](gpointer data) -> gboolean {
                    auto* p = static_cast<Probe*>(data);
                    p->dispatchedOnWorker = std::this_thread::get_id() == p->worker;
                    ++p->dispatched;
                    return G_SOURCE_REMOVE;
                },
                probe.get(), nullptr);
            g_source_attach(idle, context);
            g_source_unref(idle);
            return 7;
        };
        auto seen = std::make_shared<Seen>();
        awaitCall(&worker, attach, -1, 5s, seen);
        QTRY_COMPARE(seen->resumed, 1);
        QCOMPARE(seen->values, QList<int>{7});
        QVERIFY(seen->onMain);
        QVERIFY(probe->ownContext);
        QTRY_COMPARE(probe->dispatched.load(), 1);
        QVERIFY(probe->dispatchedOnWorker);
    }

    // A caller that gave up before its job's turn: the job never runs, the caller has the
    // fallback at its deadline, and the job before it still answers its own caller.
    void jobOfACallerWhoGaveUpNeverRuns() {
        auto gate = std::make_shared<Gate>();
        auto ranLate = std::make_shared<std::atomic<bool>>(false);
        auto first = std::make_shared<Seen>();
        auto second = std::make_shared<Seen>();
        {
            GLibWorker worker;
            awaitCall(
                &worker,
                [gate] {
                    gate->wait();
                    return 1;
                },
                -1, 30s, first);
            awaitCall(
                &worker,
                [ranLate] {
                    *ranLate = true;
                    return 2;
                },
                -2, 20ms, second);
            QTRY_COMPARE(second->resumed, 1);
            QCOMPARE(second->values, QList<int>{-2});
            QCOMPARE(first->resumed, 0);
            gate->release();
            QTRY_COMPARE(first->resumed, 1);
            QCOMPARE(first->values, QList<int>{1});
            QVERIFY(worker.runAndWait([] {}, 5s));
            QCOMPARE(worker.skippedJobs(), 1);
        }
        QVERIFY(!*ranLate);
    }

    // An answer that comes after the deadline is dropped: the caller, resumed once with the
    // fallback and long finished, is never resumed again.
    void lateAnswerIsDropped() {
        auto gate = std::make_shared<Gate>();
        auto seen = std::make_shared<Seen>();
        GLibWorker worker;
        awaitCall(
            &worker,
            [gate] {
                gate->wait();
                return 3;
            },
            -3, 20ms, seen);
        QTRY_COMPARE(seen->resumed, 1);
        gate->release();
        QVERIFY(worker.runAndWait([] {}, 5s));
        QTest::qWait(50);  // lets the late answer reach the main thread
        QCOMPARE(seen->resumed, 1);
        QCOMPARE(seen->values, QList<int>{-3});
        QCOMPARE(worker.skippedJobs(), 0);
    }

    // The worker's end answers every caller still waiting, once, with its fallback; queued
    // work never runs, and the answer of the work that was running is dropped.
    void endingTheWorkerAnswersWhoeverWaits() {
        auto running = std::make_shared<Seen>();
        auto queued = std::make_shared<Seen>();
        auto ranQueued = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<Gate>();
        {
            GLibWorker worker;
            awaitCall(
                &worker,
                [started] {
                    started->release();
                    std::this_thread::sleep_for(50ms);
                    return 1;
                },
                -1, 30s, running);
            awaitCall(
                &worker,
                [ranQueued] {
                    *ranQueued = true;
                    return 2;
                },
                -2, 30s, queued);
            started->wait();
        }
        QCOMPARE(running->values, QList<int>{-1});
        QCOMPARE(queued->values, QList<int>{-2});
        QVERIFY(running->onMain && queued->onMain);
        QTest::qWait(50);  // the running job's answer reaches the main thread and is dropped
        QCOMPARE(running->resumed, 1);
        QCOMPARE(queued->resumed, 1);
        QVERIFY(!*ranQueued);
    }
};

QTEST_GUILESS_MAIN(TestGLibWorker)
#include "TestGLibWorker.moc"
