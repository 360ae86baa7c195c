#include "OfflineSpeech.h"

#include <QtEndian>

#include <algorithm>

namespace orvel {

std::vector<AudioBuffer> OfflineSpeech::buffersFromPcm16(const QByteArray& pcm16,
                                                         double sampleRate) {
    std::vector<AudioBuffer> buffers;
    const AudioFormat format{sampleRate, 1};
    if (!format.isValid()) return buffers;
    const qsizetype frames = pcm16.size() / 2;
    const char* bytes = pcm16.constData();
    for (qsizetype start = 0; start < frames; start += kFramesPerBuffer) {
        const quint32 n = quint32(std::min<qsizetype>(kFramesPerBuffer, frames - start));
        std::optional<AudioBuffer> buffer = AudioBuffer::create(format, n);
        if (!buffer) break;
        buffer->setFrameLength(n);
        float* out = buffer->channelData(0);
        for (quint32 i = 0; i < n; ++i)
            out[i] = float(qFromLittleEndian<qint16>(bytes + 2 * (start + i))) / 32768.0f;
        buffers.push_back(std::move(*buffer));
    }
    return buffers;
}

}  // namespace orvel
