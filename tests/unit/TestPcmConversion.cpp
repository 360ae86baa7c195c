/*
 * Converts small mono float buffers to 16-bit bytes and checks the scaling by 32767, the limits,
 * the rounding and the byte order. Each row puts its sample in front of a fixed second one, which
 * shows that an extreme value does not disturb its neighbour.
 */
#include <QTest>

#include <QtEndian>

#include <limits>

#include "audio/PcmConversion.h"

using namespace orvel;

class TestPcmConversion : public QObject {
    Q_OBJECT

  private slots:
    // Samples beyond full scale are held at 32767 or -32767, and a NaN ends at the upper limit.
    // Half scale is 16383.5 and goes to 16384, its negative to -16384.
    void floatToPcm16_data() {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << 0.0f << 0;
        QTest::newRow("one") << 1.0f << 32767;
        QTest::newRow("above one") << 1.5f << 32767;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 32767;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 32767;
        QTest::newRow("minus one, never -32768") << -1.0f << -32767;
        QTest::newRow("below minus one") << -3.0f << -32767;
        QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << -32767;
        QTest::newRow("half rounds away from zero") << 0.5f << 16384;
        QTest::newRow("minus half") << -0.5f << -16384;
        QTest::newRow("smallest step") << float(1.0 / 32767) << 1;
        QTest::newRow("just under half a step") << float(0.49 / 32767) << 0;
    }

    void floatToPcm16() {
        QFETCH(float, sample);
        QFETCH(int, value);
        AudioBuffer buffer = *AudioBuffer::create({16000, 1}, 4);
        // The buffer has room for 4 frames but only 2 are in use, so 4 bytes are expected: the
        // length counts, not the capacity.
        buffer.setFrameLength(2);
        buffer.channelData(0)[0] = sample;
        buffer.channelData(0)[1] = 0.25f;  // 8191.75 -> 8192, little-endian 00 20
        const QByteArray pcm = PcmConversion::int16Data(buffer);
        QCOMPARE(pcm.size(), 4);
        QCOMPARE(int(qFromLittleEndian<qint16>(pcm.constData())), value);
        QCOMPARE(pcm.mid(2).toHex(), QByteArray("0020"));
    }

    void emptyBufferGivesNoBytes() {
        // No frame length is set, so the room for 1024 frames must not come out as silence.
        AudioBuffer buffer = *AudioBuffer::create({16000, 1}, 1024);
        QCOMPARE(PcmConversion::int16Data(buffer), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestPcmConversion)
#include "TestPcmConversion.moc"
