// Listening back to a recording on the test desktop: QtAudioPlayer through PulseAudio's null
// sink plays a WAV for its length, reports the end once, and never after a stop.

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "audio/Wav.h"
#include "harness/TestEnvironment.h"
#include "platform/linux/QtAudioPlayer.h"

using namespace orvel;

namespace {

// Upper bound for waiting on the end of a playing. The waits return as soon as their condition
// holds, so only a failing run takes this long.
constexpr int kTimeoutMs = 15000;

// Returns the path of the written file, or an empty string when it cannot be opened or written.
// The QFile closes on return, so the bytes are on disk before the player opens the path.
QString writeWav(const QTemporaryDir& dir, const QString& name, double seconds) {
    // Two bytes per sample at 16000 samples a second: 1.0 s gives 16000 samples and 32000 bytes.
    // Doubling after the truncation keeps the size even, which the loop below relies on.
    QByteArray pcm(qsizetype(seconds * 16000) * 2, '\0');
    // Only the low byte of each sample is set, running 0 to 63 and starting over: a quiet
    // sawtooth.
    for (qsizetype i = 0; i < pcm.size(); i += 2) pcm[i] = char((i / 2) % 64);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Wav::encode(pcm)) < 0) return {};
    return path;
}

}  // namespace

class TestAudioPlayerDesktop : public QObject {
    Q_OBJECT

  private slots:
    void init() { ORVEL_REQUIRE_ENV("DISPLAY", "ORVEL_TEST_MIC_FIFO"); }

    void aRecordingPlaysForItsLengthAndFinishesOnce_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("from");
        QTest::newRow("whole second") << 1.0 << 0.0;
        // Only the remaining 0.8 s should play, so with the 150 ms tolerance the end may come no
        // sooner than 650 ms.
        QTest::newRow("from the middle") << 1.6 << 0.8;
    }
    void aRecordingPlaysForItsLengthAndFinishesOnce() {
        QFETCH(double, seconds);
        QFETCH(double, from);
        QTemporaryDir dir;
        const QString path = writeWav(dir, QStringLiteral("a.wav"), seconds);
        QtAudioPlayer player;
        const std::optional<double> duration = player.open(path);
        QVERIFY(duration);
        QCOMPARE(*duration, seconds);

        // A counter instead of a flag, so that a second report would show.
        int finished = 0;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(player.play(from, [&] { ++finished; }));
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, kTimeoutMs);
        // It played for its length (less the start), not at once.
        QVERIFY2(clock.elapsed() >= qint64((seconds - from) * 1000) - 150,
                 qPrintable(QString::number(clock.elapsed())));
        // The wait above ends at the first report; this gives a second one time to arrive.
        QTest::qWait(500);
        QCOMPARE(finished, 1);
    }

    void aStoppedPlayingNeverReportsItsEnd() {
        QTemporaryDir dir;
        QtAudioPlayer player;
        QVERIFY(player.open(writeWav(dir, QStringLiteral("b.wav"), 0.6)));
        int finished = 0;
        QVERIFY(player.play(0, [&] { ++finished; }));
        // Well inside the 600 ms recording, so the stop comes before its end.
        QTest::qWait(100);
        player.stop();
        // Twice the recording's length: a report that the stop failed to cancel would have come by
        // now.
        QTest::qWait(1200);
        QCOMPARE(finished, 0);
        // A new playing after the stop still reports its own end.
        QVERIFY(player.play(0.3, [&] { ++finished; }));
        // The counter still stood at 0, so exactly 1 is the new playing's report. The file was not
        // opened again after the stop.
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, kTimeoutMs);
    }

    void whatIsNotARecordingDoesNotOpen() {
        QTemporaryDir dir;
        QFile junk(dir.filePath(QStringLiteral("junk.wav")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The right first four letters without a real header behind them, so recognising the file
        // by its opening bytes alone would not be enough.
        junk.write("RIFF not really");
        junk.close();
        QtAudioPlayer player;
        QCOMPARE(player.open(junk.fileName()), std::nullopt);
        QCOMPARE(player.open(dir.filePath(QStringLiteral("missing.wav"))), std::nullopt);
        // After two failed opens there is nothing to play, and play says so by returning false.
        QVERIFY(!player.play(0, [] {}));
    }
};

QTEST_MAIN(TestAudioPlayerDesktop)
#include "TestAudioPlayerDesktop.moc"
