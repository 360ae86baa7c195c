/*
 * Checks that WAV encoding and reading agree on a fixed 44-byte header followed by raw PCM. One
 * test compares encoded bytes with headers written out by hand. The other cuts an encoded file to
 * a given length and asks for its duration and samples, which must be present or absent together.
 */
#include <QTest>

#include "audio/Wav.h"

using namespace orvel;

namespace {

// Steps of 7 repeat only after 256 bytes, so samples shifted by a few bytes would not compare
// equal. A shorter run is a prefix of a longer one.
QByteArray pcm(qsizetype bytes, char seed = 1) {
    QByteArray out(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) out[i] = char(seed + i * 7);
    return out;
}

}  // namespace

class TestWav : public QObject {
    Q_OBJECT

  private slots:
    void wavHeader_data() {
        QTest::addColumn<int>("pcmBytes");
        QTest::addColumn<QByteArray>("header");
        // RIFF, size, WAVE, "fmt ", 16, PCM, mono, 16000 Hz, 32000 B/s, align 2, 16 bit, data.
        QTest::newRow("empty") << 0
                               << QByteArray::fromHex(
                                      "52494646 24000000 57415645 666d7420"
                                      "10000000 0100 0100 803e0000 007d0000"
                                      "0200 1000 64617461 00000000");
        // Sizes are little-endian: 3201 is 0x0c81, stored as 81 0c, and the RIFF size is 36 + 3201
        // = 3237 = 0x0ca5. The odd length gets no padding byte.
        QTest::newRow("3201 bytes") << 3201
                                    << QByteArray::fromHex(
                                           "52494646 a50c0000 57415645 666d7420"
                                           "10000000 0100 0100 803e0000 007d0000"
                                           "0200 1000 64617461 810c0000");
    }

    void wavHeader() {
        QFETCH(int, pcmBytes);
        QFETCH(QByteArray, header);
        const QByteArray samples = pcm(pcmBytes);
        const QByteArray wav = Wav::encode(samples, 16000);
        QCOMPARE(wav.size(), 44 + pcmBytes);
        QCOMPARE(wav.left(44).toHex(' '), header.toHex(' '));
        QCOMPARE(wav.mid(44), samples);
    }

    void readingSkipsTheHeader_data() {
        QTest::addColumn<int>("fileBytes");
        QTest::addColumn<double>("seconds");  // -1: absent, and no PCM either
        QTest::newRow("empty") << 0 << -1.0;
        QTest::newRow("header only") << 44 << -1.0;
        // Half a 16-bit sample still counts: (45 - 44) / 32000 s, with no rounding to whole
        // samples.
        QTest::newRow("one sample byte") << 45 << 1.0 / 32000;
        QTest::newRow("one second") << 32044 << 1.0;
    }

    void readingSkipsTheHeader() {
        QFETCH(int, fileBytes);
        QFETCH(double, seconds);
        // For 0 bytes, max keeps the PCM length from going negative, and the cut then removes the
        // header too.
        const QByteArray file = Wav::encode(pcm(std::max(0, fileBytes - 44))).left(fileBytes);
        const std::optional<double> duration = Wav::durationSeconds(fileBytes);
        QCOMPARE(duration.has_value(), seconds >= 0);
        if (duration) QCOMPARE(*duration, seconds);
        const std::optional<QByteArray> samples = Wav::pcmOf(file);
        QCOMPARE(samples.has_value(), seconds >= 0);
        if (samples) QCOMPARE(*samples, pcm(fileBytes - 44));
    }
};

QTEST_GUILESS_MAIN(TestWav)
#include "TestWav.moc"
