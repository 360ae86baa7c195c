// The microphone test's meter: levels per chunk of a 1024-frame buffer, the smoothing towards
// them, and the recording of the chosen input on a fake microphone.

#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "app/setup/MicLevelMonitor.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/VirtualScheduler.h"

using namespace orvel;

namespace {

QByteArray int16Tone(int frames, qint16 amplitude) {
    QByteArray bytes(frames * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (int i = 0; i < frames; ++i) samples[i] = (i % 2) ? amplitude : qint16(-amplitude);
    return bytes;
}

}  // namespace

class TestMicLevelMonitor : public QObject {
    Q_OBJECT

  private slots:
    // Chunks of frames / 16 frames; the frames past the last whole chunk do not count, and
    // fewer than 16 frames give nothing.
    void levelsPerChunk_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("loudFrom");  // frames from here on are full scale
        QTest::addColumn<bool>("given");
        QTest::addColumn<int>("loudBars");
        QTest::newRow("1024, last chunk loud") << 1024 << 960 << true << 1;
        QTest::newRow("1030, tail not counted") << 1030 << 1024 << true << 0;
        QTest::newRow("1030, last chunk loud") << 1030 << 960 << true << 1;
        QTest::newRow("15 frames") << 15 << 0 << false << 0;
        QTest::newRow("16 frames") << 16 << 15 << true << 1;
    }
    void levelsPerChunk() {
        QFETCH(int, frames);
        QFETCH(int, loudFrom);
        QFETCH(bool, given);
        QFETCH(int, loudBars);
        std::vector<float> samples(size_t(frames), 0.0f);
        for (int i = loudFrom; i < frames; ++i) samples[size_t(i)] = 1.0f;
        const auto levels = MicLevelMonitor::levelsOf(samples.data(), frames);
        QCOMPARE(levels.has_value(), given);
        if (!levels) return;
        int loud = 0;
        for (double v : *levels) loud += v == 1.0 ? 1 : 0;
        QCOMPARE(loud, loudBars);
    }

    // rms 0.125 fills a bar: the level is min(rms × 8, 1).
    void levelScale() {
        std::vector<float> samples(1024, 0.0625f);
        const auto levels = MicLevelMonitor::levelsOf(samples.data(), 1024);
        QVERIFY(levels);
        QVERIFY(std::abs((*levels)[0] - 0.5) < 1e-6);
    }

    // Silence sinks towards 0.12 and never below; a full-scale signal climbs towards 1.
    void smoothing() {
        VirtualScheduler scheduler;
        FakeMicrophone mic;
        MicLevelMonitor monitor(scheduler, mic);
        QCOMPARE(monitor.bars(), QList<double>(16, 0.14));
        MicLevelMonitor::Levels silence{};
        monitor.apply(silence);
        QVERIFY(std::abs(monitor.bars()[0] - 0.12) < 1e-9);  // 0.14 × 0.62 is below the floor
        MicLevelMonitor::Levels full;
        full.fill(1.0);
        monitor.apply(full);
        QVERIFY(std::abs(monitor.bars()[0] - (0.14 * 0.62 * 0.62 + 0.38)) < 1e-9);
        for (int i = 0; i < 30; ++i) monitor.apply(full);
        QVERIFY(monitor.bars()[5] > 0.99);
        QVERIFY(monitor.bars()[5] <= 1.0);
    }

    // The meter records the input asked for, its levels reach the bars on the main thread,
    // and a start that fails answers the device's own words.
    void recordsTheChosenInput() {
        VirtualScheduler scheduler;
        FakeMicrophone mic;
        mic.setDevices({QStringLiteral("default"), QStringLiteral("usb")});
        mic.play({16000, 1, MicrophoneFormat::Sample::int16}, int16Tone(16000, 16000));
        mic.setChunkBytes(333);  // blocks that end inside a frame
        MicLevelMonitor monitor(scheduler, mic);
        QCOMPARE(monitor.start(QStringLiteral("usb")), std::nullopt);
        QCOMPARE(mic.lastDevice(), QStringLiteral("usb"));
        QVERIFY(mic.waitUntilPlayed());
        scheduler.runUntilIdle();
        QVERIFY(monitor.bars()[15] > 0.9);
        monitor.stop();
        QVERIFY(!mic.isRunning());

        mic.failNextStart({MicrophoneError::Kind::openFailed, QStringLiteral("设备忙")});
        QCOMPARE(monitor.start(QString()), std::optional<QString>(QStringLiteral("设备忙")));
    }

    // The step left behind is deleted after the next one started the shared microphone: its
    // going must not end the new recording.
    void aStoppedMonitorLeavesTheMicrophoneAlone() {
        VirtualScheduler scheduler;
        FakeMicrophone mic;
        auto left = std::make_unique<MicLevelMonitor>(scheduler, mic);
        QCOMPARE(left->start(QString()), std::nullopt);
        left->stop();
        MicLevelMonitor entered(scheduler, mic);
        QCOMPARE(entered.start(QString()), std::nullopt);
        left.reset();
        QVERIFY(mic.isRunning());
        entered.stop();
        QVERIFY(!mic.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestMicLevelMonitor)
#include "TestMicLevelMonitor.moc"
