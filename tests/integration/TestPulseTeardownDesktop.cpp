// Ending a PulseAudio connection on the test desktop's server: the threaded main loop's lock is
// held while a context disconnects (Qt Multimedia 6.4 disconnects its own at exit without it,
// and libpulse's loop thread then aborts now and then), and a program that used the
// microphone, the device list and a sound ends cleanly, run after run.

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "harness/TestEnvironment.h"
#include "platform/linux/PulseContextLock.h"

using namespace orvel;

namespace {

// What a context's state callback saw while the context disconnected.
struct DisconnectWatch {
    pa_threaded_mainloop* loop = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool otherThreadLocked = false;
    bool sawTermination = false;
    bool lockWasFree = false;  // another thread took the loop's lock during the disconnect
    std::thread other;
};

void onState(pa_context* context, void* userdata) {
    auto* watch = static_cast<DisconnectWatch*>(userdata);
    if (pa_context_get_state(context) != PA_CONTEXT_TERMINATED) {
        pa_threaded_mainloop_signal(watch->loop, 0);
        return;
    }
    // Inside pa_context_disconnect(), on the thread that called it: the loop thread (here
    // another thread asking for the lock) must wait until the disconnect has finished.
    watch->sawTermination = true;
    watch->other = std::thread([watch] {
        pa_threaded_mainloop_lock(watch->loop);
        {
            const std::lock_guard lock(watch->mutex);
            watch->otherThreadLocked = true;
        }
        watch->changed.notify_all();
        pa_threaded_mainloop_unlock(watch->loop);
    });
    std::unique_lock lock(watch->mutex);
    watch->lockWasFree = watch->changed.wait_for(lock, std::chrono::seconds(1),
                                                 [watch] { return watch->otherThreadLocked; });
}

}  // namespace

class TestPulseTeardownDesktop : public QObject {
    Q_OBJECT

  private slots:
    void init() { ORVEL_REQUIRE_ENV("DISPLAY", "ORVEL_TEST_MIC_FIFO"); }

    void aContextDisconnectsUnderItsLoopsLock() {
        DisconnectWatch watch;
        watch.loop = pa_threaded_mainloop_new();
        QVERIFY(watch.loop);
        const auto freeLoop = qScopeGuard([&] {
            pa_threaded_mainloop_stop(watch.loop);
            pa_threaded_mainloop_free(watch.loop);
        });
        QCOMPARE(pa_threaded_mainloop_start(watch.loop), 0);

        const int guardedBefore = PulseContextLock::guardedContexts();
        pa_threaded_mainloop_lock(watch.loop);
        pa_context* context =
            pa_context_new(pa_threaded_mainloop_get_api(watch.loop), "orvel-teardown-test");
        pa_context_set_state_callback(context, onState, &watch);
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) == 0) {
            while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY &&
                   PA_CONTEXT_IS_GOOD(state)) {
                pa_threaded_mainloop_wait(watch.loop);
            }
        }
        pa_threaded_mainloop_unlock(watch.loop);
        const auto unref = qScopeGuard([&] {
            pa_threaded_mainloop_lock(watch.loop);
            pa_context_unref(context);
            pa_threaded_mainloop_unlock(watch.loop);
        });
        QCOMPARE(state, PA_CONTEXT_READY);
        QCOMPARE(PulseContextLock::guardedContexts(), guardedBefore + 1);

        // As Qt Multimedia does at exit: without taking the lock itself.
        pa_context_disconnect(context);
        if (watch.other.joinable()) watch.other.join();
        QVERIFY(watch.sawTermination);
        QVERIFY2(!watch.lockWasFree, "the loop's lock was free while the context disconnected");
        QVERIFY(watch.otherThreadLocked);  // and it was given back afterwards
        QCOMPARE(PulseContextLock::guardedContexts(), guardedBefore);
    }

    void aProgramThatUsedTheAudioExitsCleanlyEveryTime() {
        constexpr int kRuns = 12;
        for (int run = 0; run < kRuns; ++run) {
            QProcess probe;
            probe.start(QStringLiteral(ORVEL_AUDIO_EXIT_PROBE), {});
            QVERIFY(probe.waitForFinished(60000));
            const QByteArray out = probe.readAllStandardOutput();
            const QByteArray err = probe.readAllStandardError();
            const QByteArray why = "run " + QByteArray::number(run + 1) + ": " + out + err;
            QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                     why.constData());
            QVERIFY2(out.contains("microphone started") && !out.contains("blocks 0"),
                     why.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestPulseTeardownDesktop)
#include "TestPulseTeardownDesktop.moc"
