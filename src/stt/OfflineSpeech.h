#pragma once

#include <QByteArray>

#include <vector>

#include "platform/AudioBuffer.h"

namespace orvel {

// Turns stored 16-bit PCM into the float buffers on-device recognition takes.
class OfflineSpeech {
  public:
    static constexpr quint32 kFramesPerBuffer = 4096;

    // Little-endian mono 16-bit PCM to mono float buffers of at most 4096 frames; a trailing
    // odd byte is ignored. Sample s becomes s / 32768.
    static std::vector<AudioBuffer> buffersFromPcm16(const QByteArray& pcm16, double sampleRate);

    // Recognition reads only model files installed on this computer: there is no permission
    // to ask for, and the answer is always yes.
    static bool requestAuthorizationIfNeeded() { return true; }
};

}  // namespace orvel
