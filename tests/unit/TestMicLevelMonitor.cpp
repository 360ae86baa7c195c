// The microphone test's meter: levels per chunk of a 1024-frame buffer, the smoothing towards
// them, and the recording of the chosen input on a fake microphone, whose start may hang.

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "app/setup/MicLevelMonitor.h"
#include "capture/MicCapture.h"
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

// Long enough for any normal start on a loaded machine; the stuck cases wait it out.
constexpr Duration kBound{1500};

// A meter on its own capture of the fake microphone; starts wait off the main thread, so the
// tests run the posted work until they have answered.
struct MeterRig {
    FakeMicrophone mic;
    VirtualScheduler scheduler;
    MicCapture capture{mic, scheduler, kBound};
    MicLevelMonitor monitor{scheduler, capture};
};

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
        MicCapture capture(mic, scheduler, kBound);
        MicLevelMonitor monitor(scheduler, capture);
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
        MeterRig rig;
        rig.mic.setDevices({QStringLiteral("default"), QStringLiteral("usb")});
        rig.mic.play({16000, 1, MicrophoneFormat::Sample::int16}, int16Tone(16000, 16000));
        rig.mic.setChunkBytes(333);  // blocks that end inside a frame
        QSignalSpy failed(&rig.monitor, &MicLevelMonitor::failed);
        rig.monitor.start(QStringLiteral("usb"));
        rig.scheduler.runUntilIdle();
        QCOMPARE(rig.mic.lastDevice(), QStringLiteral("usb"));
        QVERIFY(rig.mic.waitUntilPlayed());
        rig.scheduler.runUntilIdle();
        QVERIFY(rig.monitor.bars()[15] > 0.9);
        rig.monitor.stop();
        QVERIFY(!rig.mic.isRunning());
        QCOMPARE(failed.count(), 0);

        rig.mic.failNextStart({MicrophoneError::Kind::openFailed, QStringLiteral("设备忙")});
        rig.monitor.start(QString());
        rig.scheduler.runUntilIdle();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("设备忙"));
    }

    // An audio server that does not answer: the start returns at once, and at the bound the
    // meter fails with the words that say so; the device that opens late is closed.
    void aStuckStartEndsInTheError() {
        MeterRig rig;
        rig.mic.holdStarts();
        const auto release = qScopeGuard([&] { rig.mic.releaseStarts(); });
        QSignalSpy failed(&rig.monitor, &MicLevelMonitor::failed);
        rig.monitor.start(QString());
        QVERIFY(rig.mic.waitUntilStartHeld());
        rig.scheduler.runUntilIdle();  // until the bound has passed
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), MicCapture::notAnsweringMessage());
        rig.mic.releaseStarts();
        QTRY_COMPARE_WITH_TIMEOUT(rig.mic.starts(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.mic.isRunning(), 10000);
    }

    // The step goes while its meter is still starting: nothing fails, no level of the device
    // that opens afterwards reaches the bars, and it is closed.
    void aStopWhileStartingIsClean() {
        MeterRig rig;
        rig.mic.play({16000, 1, MicrophoneFormat::Sample::int16}, int16Tone(16000, 16000));
        rig.mic.holdStarts();
        const auto release = qScopeGuard([&] { rig.mic.releaseStarts(); });
        QSignalSpy failed(&rig.monitor, &MicLevelMonitor::failed);
        QSignalSpy changed(&rig.monitor, &MicLevelMonitor::barsChanged);
        rig.monitor.start(QString());
        QVERIFY(rig.mic.waitUntilStartHeld());
        rig.monitor.stop();
        rig.scheduler.runUntilIdle();
        rig.mic.releaseStarts();
        QTRY_COMPARE_WITH_TIMEOUT(rig.mic.starts(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.mic.isRunning(), 10000);
        rig.scheduler.runUntilIdle();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rig.monitor.bars(), QList<double>(16, 0.14));
    }

    // The step left behind is deleted after the next one started the shared capture: its
    // going must not end the new recording.
    void aStoppedMonitorLeavesTheMicrophoneAlone() {
        VirtualScheduler scheduler;
        FakeMicrophone mic;
        MicCapture capture(mic, scheduler, kBound);
        auto left = std::make_unique<MicLevelMonitor>(scheduler, capture);
        left->start(QString());
        scheduler.runUntilIdle();
        QVERIFY(mic.isRunning());
        left->stop();
        MicLevelMonitor entered(scheduler, capture);
        entered.start(QString());
        scheduler.runUntilIdle();
        left.reset();
        QVERIFY(mic.isRunning());
        entered.stop();
        QVERIFY(!mic.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestMicLevelMonitor)
#include "TestMicLevelMonitor.moc"
