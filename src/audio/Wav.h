#pragma once

#include <QByteArray>

#include <optional>

#include "PcmFormat.h"

namespace orvel {

// The WAV layout used everywhere: a 44-byte header (integer PCM, mono, 16 bit) followed by
// the samples.
class Wav {
  public:
    static constexpr qsizetype kHeaderBytes = 44;

    // The header followed by the PCM.
    static QByteArray encode(const QByteArray& pcm16, int sampleRate = PcmFormat::kSampleRate);
    // The PCM after the header; absent when the file holds no more than a header.
    static std::optional<QByteArray> pcmOf(const QByteArray& wavBytes);
    // Why the bytes are not such a file (absent when they are): the header must describe
    // 16 kHz mono 16-bit integer PCM, and its RIFF and data sizes must match the bytes that
    // follow, a whole number of samples.
    static std::optional<const char*> problem(const QByteArray& wavBytes);
    // Seconds of 16 kHz PCM in a file of that many bytes; absent for a header or less.
    static std::optional<double> durationSeconds(qint64 fileBytes);
};

}  // namespace orvel
