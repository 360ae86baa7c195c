/*
 * Checks that resampling audio to 16 kHz gives the same samples however the input is cut up, keeps
 * speech frequencies at their level and suppresses those above 8 kHz. The tests feed generated
 * sine waves through a resampler in blocks, then compare the joined output sample by sample or by
 * its RMS level. A separate table checks the output buffer size computed for a given rate and
 * frame count.
 */
#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/AudioResampler.h"

using namespace orvel;

namespace {

std::vector<float> sine(double hz, int rate, int frames, double amplitude = 0.5) {
    std::vector<float> out(size_t(frames), 0.0f);
    // The product starts with a double, so hz * i / rate is never integer division.
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return out;
}

// Uses one resampler for all blocks, so whatever it carries from one call to the next is part of
// the test. Nothing is flushed at the end, so the result can be shorter than the rate ratio
// suggests. The piece size must not be zero, or the loop would never advance.
std::vector<float> resample(AudioResampler& r, const std::vector<float>& in, size_t piece) {
    std::vector<float> out;
    for (size_t at = 0; at < in.size(); at += piece) {
        const quint32 n = quint32(std::min(piece, in.size() - at));
        // Room for the rounded-up share of n frames plus 32 spare: 1024 frames from 48 kHz give
        // 342 + 32 = 374. The block is then cut to the count that process returns.
        std::vector<float> block(size_t(std::ceil(double(r.outputRate()) / r.inputRate() * n)) +
                                 32);
        block.resize(r.process(in.data() + at, n, block.data(), quint32(block.size())));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// RMS of the middle half, away from the filter's start-up.
double middleRms(const std::vector<float>& s) {
    double sum = 0;
    // For 16000 samples this covers 4000 up to 11999. Fewer than two samples leave an empty range
    // and give NaN, which fails the gain check.
    const size_t from = s.size() / 4, to = s.size() * 3 / 4;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

}  // namespace

class TestAudioResampler : public QObject {
    Q_OBJECT

  private slots:
    void piecesGiveExactlyTheWholeStream_data() {
        QTest::addColumn<int>("inputRate");
        QTest::addColumn<int>("piece");
        QTest::newRow("48k, one frame at a time") << 48000 << 1;
        QTest::newRow("48k, odd pieces") << 48000 << 7;
        QTest::newRow("44.1k, device-sized pieces") << 44100 << 1024;
        QTest::newRow("8k up, odd pieces") << 8000 << 333;
    }

    void piecesGiveExactlyTheWholeStream() {
        QFETCH(int, inputRate);
        QFETCH(int, piece);
        const std::vector<float> in = sine(523.25, inputRate, inputRate / 2);
        AudioResampler whole(inputRate, 16000);
        AudioResampler pieces(inputRate, 16000);
        const std::vector<float> a = resample(whole, in, in.size());
        const std::vector<float> b = resample(pieces, in, size_t(piece));
        QCOMPARE(b.size(), a.size());
        // Exact float equality, with no tolerance: block boundaries must not change even the
        // rounding.
        QVERIFY(a == b);
        // Every output instant is there except the last few, which wait for the filter's
        // look-ahead (16 zero crossings, 32 output samples at most).
        const double expected = 16000 / 2.0;
        // Half a second is 8000 output samples, so 7968 to 8000 pass.
        QVERIFY2(a.size() <= expected && a.size() >= expected - 32,
                 qPrintable(QString::number(a.size())));
    }

    void speechBandPassesAndAliasesAreRemoved_data() {
        QTest::addColumn<int>("inputRate");
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("minGain");
        QTest::addColumn<double>("maxGain");
        QTest::newRow("440 Hz from 48k") << 48000 << 440.0 << 0.99 << 1.01;
        QTest::newRow("3.4 kHz from 44.1k") << 44100 << 3400.0 << 0.99 << 1.01;
        QTest::newRow("1 kHz up from 8k") << 8000 << 1000.0 << 0.99 << 1.01;
        // Above 8 kHz nothing may fold back into the 16 kHz stream.
        QTest::newRow("12 kHz from 48k") << 48000 << 12000.0 << 0.0 << 0.001;
        // Unfiltered, 9 kHz would fold to 16 - 9 = 7 kHz and show up in the RMS.
        QTest::newRow("9 kHz from 44.1k") << 44100 << 9000.0 << 0.0 << 0.001;
    }

    void speechBandPassesAndAliasesAreRemoved() {
        QFETCH(int, inputRate);
        QFETCH(double, hz);
        QFETCH(double, minGain);
        QFETCH(double, maxGain);
        const std::vector<float> in = sine(hz, inputRate, inputRate);
        AudioResampler r(inputRate, 16000);
        // Dividing by the input's RMS cancels the sine's amplitude, so 1.0 means unchanged level.
        const double gain = middleRms(resample(r, in, 1024)) / middleRms(in);
        QVERIFY2(gain >= minGain && gain <= maxGain, qPrintable(QString::number(gain)));
    }

    void equalRatesPassThrough() {
        const std::vector<float> in = sine(440, 16000, 1000);
        AudioResampler r(16000, 16000);
        // All 1000 samples must come back unaltered, with none held back for look-ahead.
        QVERIFY(resample(r, in, 100) == in);
    }

    void chunkCapacity_data() {
        QTest::addColumn<double>("bufferRate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("capacity");
        QTest::newRow("1024 at 48 kHz") << 48000.0 << 1024 << 374;
        QTest::newRow("1024 at 44.1 kHz") << 44100.0 << 1024 << 404;
        QTest::newRow("1024 at 16 kHz") << 16000.0 << 1024 << 1056;
        QTest::newRow("160 at 8 kHz") << 8000.0 << 160 << 352;
        // Zero frames still get the fixed 32 spare samples.
        QTest::newRow("nothing") << 48000.0 << 0 << 32;
    }

    void chunkCapacity() {
        QFETCH(double, bufferRate);
        QFETCH(int, frames);
        QFETCH(int, capacity);
        QCOMPARE(AudioResampler::outputCapacity(16000, bufferRate, quint32(frames)),
                 quint32(capacity));
    }
};

QTEST_GUILESS_MAIN(TestAudioResampler)
#include "TestAudioResampler.moc"
