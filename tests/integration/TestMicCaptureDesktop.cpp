// The real microphone path on the test desktop: PulseAudio's pipe-fed "fakemic" source,
// recorded through QtMicrophone and MicCapture, and recognised on the device.

#include <fcntl.h>
#include <unistd.h>

#include <QAudioDevice>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QMediaDevices>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "audio/PcmFormat.h"
#include "capture/MicCapture.h"
#include "harness/FakeMicFeed.h"
#include "harness/GoldenSpeech.h"
#include "harness/TestEnvironment.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/VirtualScheduler.h"
#include "platform/linux/PocketsphinxRecognizer.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseContextLock.h"
#include "platform/linux/QtMicrophone.h"
#include "stt/OfflineSpeech.h"
#include "stt/OnDeviceSpeechSession.h"

using namespace orvel;

namespace {

constexpr int kTimeoutMs = 10000;

struct Captured {
    mutable std::mutex mutex;
    QByteArray pcm;
    QByteArray all() const {
        std::lock_guard lock(mutex);
        return pcm;
    }
};

QCoro::Task<void> recognise(OnDeviceSpeechSession* session, QByteArray pcm,
                            std::optional<OnDeviceSpeechSession::Outcome>* out) {
    *out = co_await session->transcribeRecorded(OfflineSpeech::buffersFromPcm16(pcm, 16000), {});
}

// Starts the capture and runs the scheduler's work until the start has answered.
bool startCapture(MicCapture& capture, VirtualScheduler& scheduler,
                  std::optional<QString> uid = std::nullopt) {
    std::optional<tl::expected<void, OrvelError>> out;
    auto keep = [](QCoro::Task<tl::expected<void, OrvelError>> task,
                   std::optional<tl::expected<void, OrvelError>>* into) -> QCoro::Task<void> {
        *into = co_await std::move(task);
    };
    QCoro::Task<void> keeping = keep(capture.start(std::move(uid)), &out);
    scheduler.runUntilIdle();
    return out && *out;
}

constexpr Duration kStartBound = std::chrono::seconds(5);

}  // namespace

class TestMicCaptureDesktop : public QObject {
    Q_OBJECT

    QByteArray fifo_;

    void feed(const QByteArray& audio) {
        QString error;
        std::thread writer([this, &audio, &error] {
            error = orvel::test::FakeMicFeed::write(fifo_, audio, kTimeoutMs);
        });
        writer.join();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

  private slots:
    void init() {
        ORVEL_REQUIRE_ENV("DISPLAY", "ORVEL_TEST_MIC_FIFO");
        fifo_ = qgetenv("ORVEL_TEST_MIC_FIFO");
    }

    // Without a sound server, or with one that never answers, the list is empty, and soon:
    // the settings and the start-up ask on the main thread.
    void aMissingOrSilentServerListsNothingInTime_data() {
        QTest::addColumn<bool>("listening");
        QTest::addRow("no server") << false;
        QTest::addRow("silent server") << true;
    }
    void aMissingOrSilentServerListsNothingInTime() {
        QFETCH(bool, listening);
        QCOMPARE(PulseContextLock::guardedContexts(), 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("native"));
        QLocalServer silent;  // accepts, never answers
        if (listening) QVERIFY(silent.listen(path));
        const QByteArray kept = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + path.toUtf8());
        const auto restore = qScopeGuard([&] {
            if (kept.isEmpty())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", kept);
        });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(PulseAudioDevices().inputs().isEmpty());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // The inputs listed for the settings are the sources a recording chooses from, by the same
    // ids, the default first and no output's monitor among them; asked before and after Qt
    // Multimedia has connected, the answer is the same.
    void listedInputsAreTheOnesARecordingFinds() {
        QCOMPARE(PulseContextLock::guardedContexts(), 0);  // these run before any recording
        const QList<AudioInput> listed = PulseAudioDevices().inputs();
        QVERIFY(!listed.isEmpty());
        QCOMPARE(listed.first().id, QStringLiteral("fakemic"));
        QStringList ids;
        for (const AudioInput& input : listed) {
            QVERIFY(!input.name.isEmpty());
            ids << input.id;
        }
        QStringList recordable;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            recordable << QString::fromUtf8(device.id());
        ids.sort();
        recordable.sort();
        QCOMPARE(ids, recordable);
        QVERIFY(PulseContextLock::guardedContexts() > 0);
        QCOMPARE(PulseAudioDevices().inputs(), listed);
    }

    void fedSpeechArrivesAs16kPcmAndIsRecognised() {
        const QByteArray speech = orvel::test::GoldenSpeech::pcm();
        QVERIFY2(!speech.isEmpty(), "pocketsphinx-testdata is not installed");

        QtMicrophone microphone;
        VirtualScheduler starts;
        MicCapture capture(microphone, starts, kStartBound);
        Captured got;
        capture.setOnPcm16([&got](const QByteArray& pcm) {
            std::lock_guard lock(got.mutex);
            got.pcm += pcm;
        });
        QVERIFY(startCapture(capture, starts));
        const auto stop = qScopeGuard([&] { capture.stopEngine(); });
        QTRY_VERIFY_WITH_TIMEOUT(orvel::test::FakeMicFeed::hasRecorder(), kTimeoutMs);

        feed(speech);
        // The pipe source passes 16 kHz mono 16-bit through untouched: every byte comes back.
        QTRY_VERIFY_WITH_TIMEOUT(got.all().contains(speech), kTimeoutMs);
        capture.stopEngine();
        capture.setOnPcm16({});
        const QByteArray heard = got.all();
        QVERIFY(heard.size() % 2 == 0);

        PocketsphinxRecognizer engine;
        FakeSecureInput secure;
        VirtualScheduler scheduler;
        OnDeviceSpeechSession session(QStringLiteral("en-US"), engine, secure, scheduler);
        std::optional<OnDeviceSpeechSession::Outcome> outcome;
        recognise(&session, heard, &outcome);
        scheduler.runUntilIdle();
        QVERIFY(outcome && *outcome);
        QCOMPARE(**outcome, orvel::test::GoldenSpeech::text());
    }

    void unknownDeviceRecordsFromTheDefaultAndARunningCaptureIsKept() {
        QtMicrophone microphone;
        VirtualScheduler starts;
        MicCapture capture(microphone, starts, kStartBound);
        Captured got;
        capture.setOnPcm16([&got](const QByteArray& pcm) {
            std::lock_guard lock(got.mutex);
            got.pcm += pcm;
        });
        QVERIFY(startCapture(capture, starts, QStringLiteral("no-such-microphone")));
        const auto stop = qScopeGuard([&] { capture.stopEngine(); });
        QVERIFY(capture.isRunning());
        // Changes nothing while recording.
        QVERIFY(startCapture(capture, starts, QStringLiteral("fakemic")));
        QTRY_VERIFY_WITH_TIMEOUT(orvel::test::FakeMicFeed::hasRecorder(), kTimeoutMs);

        QByteArray marker(6400, Qt::Uninitialized);
        for (qsizetype i = 0; i < marker.size(); ++i) marker[i] = char(i * 37 + 11);
        feed(marker);
        QTRY_VERIFY_WITH_TIMEOUT(got.all().contains(marker), kTimeoutMs);

        capture.stopEngine();
        QVERIFY(!capture.isRunning());
        // The recording stream is gone from the server, not merely ignored.
        QTRY_VERIFY_WITH_TIMEOUT(!orvel::test::FakeMicFeed::hasRecorder(), kTimeoutMs);
    }

    // A source that delivers far faster than real time to a slow reader (a stalled audio
    // server catching up, a fed test microphone): a stop asked for while the reader is busy
    // waits for at most a moment's audio, and no block reaches the reader after it.
    void aStopIsNotHeldUpByASourceThatFloods() {
        QtMicrophone microphone;
        VirtualScheduler starts;
        MicCapture capture(microphone, starts, kStartBound);
        std::atomic<bool> stopped{false};
        std::atomic<int> blocks{0};
        std::atomic<int> afterStop{0};
        capture.setOnPcm16([&](const QByteArray& pcm) {
            if (stopped) ++afterStop;
            ++blocks;
            // A reader that needs twice the audio's own time per byte.
            std::this_thread::sleep_for(std::chrono::microseconds(2 * pcm.size()));
        });
        QVERIFY(startCapture(capture, starts));
        QTRY_VERIFY_WITH_TIMEOUT(orvel::test::FakeMicFeed::hasRecorder(), kTimeoutMs);

        std::atomic<bool> flooding{true};
        std::thread flood([this, &flooding] {
            // Short writes with a short bound: the flood ends soon after it is told to.
            const QByteArray tenth(PcmFormat::kBytesPerSecond / 10, '\x11');
            while (flooding) orvel::test::FakeMicFeed::write(fifo_, tenth, 100);
        });
        const auto endFlood = qScopeGuard([&] {
            flooding = false;
            flood.join();
            // The flood's last writes came after the stop and were never read: the next
            // test's recording would hear them first.
            orvel::test::FakeMicFeed::drain(fifo_);
        });
        // The second block is read after the first kept the reader busy: a large backlog.
        QTRY_VERIFY_WITH_TIMEOUT(blocks >= 2, kTimeoutMs);

        std::promise<void> done;
        std::future<void> returned = done.get_future();
        std::thread stopper([&] {
            capture.stopEngine();
            stopped = true;
            done.set_value();
        });
        const bool prompt = returned.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        flooding = false;
        stopper.join();
        QVERIFY2(prompt, "the stop waited for the reader to take in the whole backlog");
        QCOMPARE(afterStop.load(), 0);
        QVERIFY(!capture.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestMicCaptureDesktop)
#include "TestMicCaptureDesktop.moc"
