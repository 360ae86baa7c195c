#pragma once

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "AudioBuffer.h"
#include "platform/Microphone.h"

namespace orvel {

// Sample conversions between the microphone's formats, float audio and 16-bit PCM.
class PcmConversion {
  public:
    // A 16-bit sample as float: s / 32768, so -32768 is exactly -1.
    static float toFloat(qint16 sample) { return float(sample) / 32768.0f; }
    // A float sample as 16 bits: 1.0 and above (and NaN) become 32767, -1.0 and below -32767,
    // the rest x * 32767 rounded half away from zero. Inline: it runs for every sample.
    static qint16 toInt16(float sample) {
        if (!(sample < 1.0f)) return 32767;  // 1.0 and above, and NaN
        return qint16(std::lround(double(std::max(sample, -1.0f)) * 32767.0));
    }

    // The first channel of a float buffer as 16-bit little-endian PCM.
    static QByteArray int16Data(const AudioBuffer& buffer);
    // Little-endian 16-bit PCM as samples; a trailing odd byte is ignored.
    static std::vector<qint16> samplesOf(const char* pcm16, qsizetype bytes);
    static std::vector<float> toFloat(std::span<const qint16> samples);
    static std::vector<qint16> toInt16(std::span<const float> samples);
    // Interleaved frames of a microphone format as one float channel, averaging the channels.
    static std::vector<float> mixToMono(const MicrophoneFormat& format, const char* data,
                                        quint32 frames);
};

}  // namespace orvel
