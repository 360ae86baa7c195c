/*
 * Cuts stored samples into consecutive buffers that all carry the given rate; a rate of zero or
 * less, or less than one whole sample, gives none.
 */
#include "OfflineSpeech.h"

#include <algorithm>

#include "audio/PcmConversion.h"

namespace orvel {

std::vector<Pcm16Buffer> OfflineSpeech::buffersFromPcm16(const QByteArray& pcm16, int sampleRate) {
    std::vector<Pcm16Buffer> buffers;
    if (sampleRate <= 0) return buffers;
    const qsizetype bufferBytes = qsizetype(kFramesPerBuffer) * 2;
    // 10,001 bytes round down to 10,000: one buffer of 4096 samples, then one of 904.
    const qsizetype whole = pcm16.size() / 2 * 2;
    for (qsizetype start = 0; start < whole; start += bufferBytes) {
        const qsizetype n = std::min(bufferBytes, whole - start);
        buffers.push_back({sampleRate, PcmConversion::samplesOf(pcm16.constData() + start, n)});
    }
    return buffers;
}

}  // namespace orvel
