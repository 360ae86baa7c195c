// The real microphone path on the test desktop: PulseAudio's pipe-fed "fakemic" source,
// recorded through QtMicrophone and MicCapture, and recognised on the device.

#include <fcntl.h>
#include <unistd.h>

#include <QCoroTask>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "capture/MicCapture.h"
#include "harness/FakeMicFeed.h"
#include "harness/GoldenSpeech.h"
#include "harness/TestEnvironment.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/VirtualScheduler.h"
#include "platform/linux/PocketsphinxRecognizer.h"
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
};

QTEST_GUILESS_MAIN(TestMicCaptureDesktop)
#include "TestMicCaptureDesktop.moc"
