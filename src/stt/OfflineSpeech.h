#pragma once

#include <QByteArray>

#include <vector>

#include "audio/Pcm16Buffer.h"

namespace orvel {

// Turns stored 16-bit PCM into the buffers on-device recognition takes.
class OfflineSpeech {
  public:
    static constexpr quint32 kFramesPerBuffer = 4096;

    // Little-endian mono 16-bit PCM to buffers of at most 4096 samples; a trailing odd byte is
    // ignored. The samples are not scaled: engines take them as they are.
    static std::vector<Pcm16Buffer> buffersFromPcm16(const QByteArray& pcm16, int sampleRate);
};

}  // namespace orvel
