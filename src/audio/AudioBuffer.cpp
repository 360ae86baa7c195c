/*
 * Builds float buffers with one zero-filled plane per channel, allocated at full capacity up
 * front.
 */
#include "AudioBuffer.h"

#include <algorithm>

namespace orvel {

std::optional<AudioBuffer> AudioBuffer::create(AudioFormat format, quint32 frameCapacity) {
    if (!format.isValid()) return std::nullopt;
    return AudioBuffer(format, frameCapacity);
}

AudioBuffer::AudioBuffer(AudioFormat format, quint32 frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
    planes_.assign(size_t(format.channelCount), std::vector<float>(frameCapacity));
}

void AudioBuffer::setFrameLength(quint32 frames) {
    // A new buffer has length 0; with capacity 480, asking for 600 gives 480.
    frameLength_ = std::min(frames, frameCapacity_);
}

}  // namespace orvel
