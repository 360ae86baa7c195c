#pragma once

#include <QtGlobal>

namespace orvel {

// The one audio format of a dictation everywhere past the microphone: 16 kHz mono 16-bit
// little-endian PCM.
class PcmFormat {
  public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannelCount = 1;
    static constexpr int kBytesPerSample = 2;
    static constexpr int kBytesPerSecond = kSampleRate * kChannelCount * kBytesPerSample;
    // 0.1 s: audio of this many bytes or fewer is too short to keep or to recognise.
    static constexpr qsizetype kMinimumBytes = kBytesPerSecond / 10;
};

}  // namespace orvel
