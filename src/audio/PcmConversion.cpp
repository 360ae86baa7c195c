/*
 * Converts whole blocks between little-endian PCM bytes, native 16-bit samples and floats, using
 * the header's single-sample functions for the scaling. Results are new containers sized from the
 * input.
 */
#include "PcmConversion.h"

#include <QtEndian>

#include <algorithm>

namespace orvel {

QByteArray PcmConversion::int16Data(const AudioBuffer& buffer) {
    const quint32 n = buffer.frameLength();
    // The bytes can start uninitialized because the loop writes both bytes of all n samples.
    QByteArray out(qsizetype(n) * 2, Qt::Uninitialized);
    const float* in = buffer.channelData(0);
    for (quint32 i = 0; i < n; ++i)
        qToLittleEndian<qint16>(toInt16(in[i]), out.data() + 2 * qsizetype(i));
    return out;
}

std::vector<qint16> PcmConversion::samplesOf(const char* pcm16, qsizetype bytes) {
    std::vector<qint16> out(size_t(std::max<qsizetype>(0, bytes / 2)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = qFromLittleEndian<qint16>(pcm16 + 2 * i);
    return out;
}

std::vector<float> PcmConversion::toFloat(std::span<const qint16> samples) {
    std::vector<float> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(),
                   [](qint16 s) { return toFloat(s); });
    return out;
}

// A round trip through float is not exact, since toFloat divides by 32768 and this multiplies by
// 32767: 32767 comes back as 32766.
std::vector<qint16> PcmConversion::toInt16(std::span<const float> samples) {
    std::vector<qint16> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](float x) { return toInt16(x); });
    return out;
}

std::vector<float> PcmConversion::mixToMono(const MicrophoneFormat& format, const char* data,
                                            quint32 frames) {
    std::vector<float> mono(frames);
    const int channels = format.channelCount;
    const float scale = 1.0f / float(channels);
    for (quint32 i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            // Counts samples, not bytes: in stereo, frame 3 of channel 1 is sample 7, at byte 14
            // for int16 or byte 28 for float.
            const qsizetype index = qsizetype(i) * channels + c;
            if (format.sample == MicrophoneFormat::Sample::int16)
                sum += toFloat(qFromLittleEndian<qint16>(data + 2 * index));
            else
                sum += qFromLittleEndian<float>(data + 4 * index);
        }
        mono[i] = sum * scale;
    }
    return mono;
}

}  // namespace orvel
