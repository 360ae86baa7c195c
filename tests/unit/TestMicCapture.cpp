#include <QTest>

#include <QtEndian>

#include <cmath>
#include <mutex>
#include <numbers>

#include "capture/MicCapture.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/VirtualScheduler.h"

using namespace orvel;
using Sample = MicrophoneFormat::Sample;

Q_DECLARE_METATYPE(MicrophoneFormat)

namespace {

constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 0.5;

// One second of a tone in any device format, the same tone in every channel.
QByteArray toneIn(const MicrophoneFormat& f) {
    QByteArray out(qsizetype(f.sampleRate) * f.bytesPerFrame(), Qt::Uninitialized);
    char* p = out.data();
    for (int i = 0; i < f.sampleRate; ++i) {
        const double v = kAmplitude * std::sin(2 * std::numbers::pi * kToneHz * i / f.sampleRate);
        for (int c = 0; c < f.channelCount; ++c) {
            if (f.sample == Sample::int16) {
                qToLittleEndian<qint16>(qint16(std::lround(v * 32767)), p);
                p += 2;
            } else {
                qToLittleEndian<float>(float(v), p);
                p += 4;
            }
        }
    }
    return out;
}

using StartResult = tl::expected<void, OrvelError>;

// Long enough for any normal start on a loaded machine; the stuck cases wait it out.
constexpr Duration kBound{1500};

QCoro::Task<void> keepResult(QCoro::Task<StartResult> task, std::optional<StartResult>* out) {
    *out = co_await std::move(task);
}

// A capture on the fake microphone; its start waits off the main thread, so the rig runs the
// posted work until the start has answered.
struct CaptureRig {
    FakeMicrophone mic;
    VirtualScheduler scheduler;
    MicCapture capture{mic, scheduler, kBound};

    StartResult start(std::optional<QString> uid = std::nullopt) {
        std::optional<StartResult> out;
        QCoro::Task<void> keeping = keepResult(capture.start(std::move(uid)), &out);
        scheduler.runUntilIdle();
        if (!out) return tl::make_unexpected(OrvelError::audio(QStringLiteral("no answer")));
        return *out;
    }
};

struct Collected {
    std::mutex mutex;
    QByteArray pcm;
    int chunks = 0;
    bool oddChunk = false;
};

// Samples and zero crossings of the middle half of 16-bit PCM.
struct Heard {
    qsizetype samples = 0;
    double rms = 0;
    double hz = 0;
};

Heard analyse(const QByteArray& pcm) {
    Heard h;
    h.samples = pcm.size() / 2;
    const qsizetype from = h.samples / 4, to = h.samples * 3 / 4;
    double sum = 0;
    int crossings = 0;
    qint16 previous = qFromLittleEndian<qint16>(pcm.constData() + 2 * from);
    for (qsizetype i = from; i < to; ++i) {
        const qint16 s = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += double(s) * s;
        if ((s < 0) != (previous < 0)) ++crossings;
        previous = s;
    }
    h.rms = std::sqrt(sum / double(to - from)) / 32767.0;
    h.hz = crossings / 2.0 / (double(to - from) / 16000.0);
    return h;
}

}  // namespace

class TestMicCapture : public QObject {
    Q_OBJECT

  private slots:
    void deviceAudioBecomes16kMonoPcm_data() {
        QTest::addColumn<MicrophoneFormat>("format");
        QTest::addColumn<int>("chunkBytes");  // blocks may end inside a frame
        QTest::newRow("16 kHz mono 16-bit") << MicrophoneFormat{16000, 1, Sample::int16} << 1001;
        QTest::newRow("48 kHz stereo float") << MicrophoneFormat{48000, 2, Sample::float32} << 8190;
        QTest::newRow("44.1 kHz mono 16-bit") << MicrophoneFormat{44100, 1, Sample::int16} << 2047;
        QTest::newRow("16 kHz stereo 16-bit") << MicrophoneFormat{16000, 2, Sample::int16} << 4097;
        QTest::newRow("8 kHz mono float") << MicrophoneFormat{8000, 1, Sample::float32} << 640;
    }

    void deviceAudioBecomes16kMonoPcm() {
        QFETCH(MicrophoneFormat, format);
        QFETCH(int, chunkBytes);
        CaptureRig rig;
        FakeMicrophone& mic = rig.mic;
        MicCapture& capture = rig.capture;
        const QByteArray played = toneIn(format);
        mic.play(format, played);
        mic.setChunkBytes(chunkBytes);
        Collected got;
        capture.setOnPcm16([&got](const QByteArray& pcm) {
            std::lock_guard lock(got.mutex);
            got.pcm += pcm;
            ++got.chunks;
            got.oddChunk = got.oddChunk || pcm.size() % 2 != 0;
        });
        QVERIFY(rig.start());
        QVERIFY(mic.waitUntilPlayed());
        capture.stopEngine();

        std::lock_guard lock(got.mutex);
        QVERIFY(!got.oddChunk);
        QVERIFY(got.chunks > 1);
        if (format == MicrophoneFormat{16000, 1, Sample::int16}) {
            QVERIFY(got.pcm == played);  // nothing to convert: every byte as it came
            return;
        }
        const Heard heard = analyse(got.pcm);
        // All of the second but the resampler's look-ahead (at most 32 samples).
        QVERIFY2(heard.samples <= 16000 && heard.samples >= 16000 - 32,
                 qPrintable(QString::number(heard.samples)));
        QVERIFY2(std::abs(heard.hz - kToneHz) < 5, qPrintable(QString::number(heard.hz)));
        const double expectedRms = kAmplitude / std::numbers::sqrt2;
        QVERIFY2(std::abs(heard.rms - expectedRms) < 0.01 * expectedRms,
                 qPrintable(QString::number(heard.rms)));
    }

    void startWhileRecordingChangesNothing() {
        CaptureRig rig;
        FakeMicrophone& mic = rig.mic;
        MicCapture& capture = rig.capture;
        mic.setDevices({"built-in", "usb-headset"});
        QVERIFY(rig.start(QStringLiteral("usb-headset")));
        QVERIFY(rig.start(QStringLiteral("built-in")));
        QCOMPARE(mic.starts(), 1);
        QCOMPARE(mic.lastDevice(), QStringLiteral("usb-headset"));
        capture.stopEngine();
        capture.stopEngine();
        QVERIFY(!capture.isRunning());

        // Unknown and empty ids record from the default input, without an error.
        for (const std::optional<QString>& uid :
             {std::optional<QString>("gone"), std::optional<QString>(""),
              std::optional<QString>()}) {
            QVERIFY(rig.start(uid));
            QCOMPARE(mic.lastDevice(), QStringLiteral("built-in"));
            capture.stopEngine();
        }
    }

    void failuresKeepTheirTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no input device")
            << int(MicrophoneError::Kind::noInputDevice) << int(OrvelError::Kind::permission)
            << "系统设置里打开麦克风权限";
        QTest::newRow("device would not open") << int(MicrophoneError::Kind::openFailed)
                                               << int(OrvelError::Kind::audio) << "麦克风打不开";
    }

    void failuresKeepTheirTexts() {
        QFETCH(int, kind);
        QFETCH(int, expectedKind);
        QFETCH(QString, message);
        CaptureRig rig;
        rig.mic.failNextStart({MicrophoneError::Kind(kind), QStringLiteral("麦克风打不开")});
        const auto started = rig.start();
        QVERIFY(!started);
        QCOMPARE(int(started.error().kind), expectedKind);
        QCOMPARE(started.error().message, message);
        QVERIFY(!rig.capture.isRunning());
    }

    void unusableDeviceFormatIsRefused() {
        CaptureRig rig;
        rig.mic.play({0, 1, Sample::int16}, QByteArray(100, '\0'));
        const auto started = rig.start();
        QVERIFY(!started);
        QCOMPARE(started.error(), OrvelError::audio(QStringLiteral("无法创建 16kHz 音频格式")));
        QVERIFY(!rig.capture.isRunning());
    }

    // An audio server that does not answer: the start returns at once, fails at the bound
    // with a clear error, refuses a second start while the first still waits, and closes the
    // device that opens late without passing on a single chunk of it.
    void aStuckOpeningFailsAtTheBoundAndIsClosedWhenItOpens() {
        CaptureRig rig;
        rig.mic.play({16000, 1, Sample::int16}, toneIn({16000, 1, Sample::int16}));
        Collected got;
        rig.capture.setOnPcm16([&got](const QByteArray& pcm) {
            std::lock_guard lock(got.mutex);
            got.pcm += pcm;
        });
        rig.mic.holdStarts();
        const auto release = qScopeGuard([&] { rig.mic.releaseStarts(); });

        std::optional<StartResult> first;
        QCoro::Task<void> keeping = keepResult(rig.capture.start(std::nullopt), &first);
        // The call came back while the opening waits.
        QVERIFY(rig.mic.waitUntilStartHeld());
        QVERIFY(!first);
        rig.scheduler.runUntilIdle();  // until the bound has passed
        QVERIFY(first && !*first);
        QCOMPARE(first->error(), OrvelError::audio(MicCapture::notAnsweringMessage()));

        // While the device is still being opened, another start fails at once.
        const StartResult second = rig.start();
        QVERIFY(!second);
        QCOMPARE(second.error().message, MicCapture::notAnsweringMessage());

        rig.mic.releaseStarts();
        QTRY_COMPARE_WITH_TIMEOUT(rig.mic.starts(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.mic.isRunning(), 10000);
        {
            std::lock_guard lock(got.mutex);
            QCOMPARE(got.pcm.size(), 0);
        }

        // The next start records as usual.
        QTRY_VERIFY_WITH_TIMEOUT(rig.start(), 10000);
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.capture.stopEngine();
        std::lock_guard lock(got.mutex);
        QCOMPARE(got.pcm.size(), qsizetype(32000));
    }

    // A stop while the device opens does not wait for it: the start ends without an error and
    // the device is closed as soon as it opens.
    void aStopWhileOpeningClosesTheDeviceOnceOpen() {
        CaptureRig rig;
        rig.mic.play({16000, 1, Sample::int16}, toneIn({16000, 1, Sample::int16}));
        Collected got;
        rig.capture.setOnPcm16([&got](const QByteArray& pcm) {
            std::lock_guard lock(got.mutex);
            got.pcm += pcm;
        });
        rig.mic.holdStarts();
        const auto release = qScopeGuard([&] { rig.mic.releaseStarts(); });
        std::optional<StartResult> started;
        QCoro::Task<void> keeping = keepResult(rig.capture.start(std::nullopt), &started);
        QVERIFY(rig.mic.waitUntilStartHeld());
        rig.capture.stopEngine();
        rig.scheduler.runUntilIdle();
        QVERIFY(started && *started);

        rig.mic.releaseStarts();
        QTRY_COMPARE_WITH_TIMEOUT(rig.mic.starts(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.mic.isRunning(), 10000);
        std::lock_guard lock(got.mutex);
        QCOMPARE(got.pcm.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMicCapture)
#include "TestMicCapture.moc"
