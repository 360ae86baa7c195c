/*
 * Writes and checks WAV files with one fixed header layout, so fields are found by offset and not
 * by walking chunks. What encode writes at the default rate passes problem when the PCM is a whole
 * number of samples and its size fits the 32-bit fields.
 */
#include "Wav.h"

#include <QtEndian>

#include <cstring>

namespace orvel {

QByteArray Wav::encode(const QByteArray& pcm16, int sampleRate) {
    QByteArray out;
    out.reserve(kHeaderBytes + pcm16.size());
    // The writes below fill all 44 bytes; the reserve above lets the PCM be appended without
    // another allocation.
    out.resize(kHeaderBytes);
    char* h = out.data();
    const quint32 dataSize = quint32(pcm16.size());
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 32000 bytes of PCM give 32036.
    qToLittleEndian<quint32>(36 + dataSize, h + 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);  // integer PCM
    qToLittleEndian<quint16>(PcmFormat::kChannelCount, h + 22);
    qToLittleEndian<quint32>(quint32(sampleRate), h + 24);
    qToLittleEndian<quint32>(quint32(sampleRate) * PcmFormat::kBytesPerSample, h + 28);
    qToLittleEndian<quint16>(PcmFormat::kBytesPerSample, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataSize, h + 40);
    out += pcm16;
    return out;
}

std::optional<QByteArray> Wav::pcmOf(const QByteArray& wavBytes) {
    // Only the length is tested here; the header's content is left to problem.
    if (wavBytes.size() <= kHeaderBytes) return std::nullopt;
    return wavBytes.mid(kHeaderBytes);
}

std::optional<const char*> Wav::problem(const QByteArray& wavBytes) {
    // Must come first, as the reads below go up to byte 43. A bare header of exactly 44 bytes goes
    // on and passes if its sizes are 36 and 0.
    if (wavBytes.size() < kHeaderBytes) return "shorter than a header";
    const char* h = wavBytes.constData();
    // A file with another chunk before "data" is refused here, even if its audio is 16 kHz mono.
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 ||
        std::memcmp(h + 12, "fmt ", 4) != 0 || qFromLittleEndian<quint32>(h + 16) != 16 ||
        std::memcmp(h + 36, "data", 4) != 0) {
        return "not a 44-byte WAV header";
    }
    if (qFromLittleEndian<quint16>(h + 20) != 1 ||
        qFromLittleEndian<quint16>(h + 22) != PcmFormat::kChannelCount ||
        qFromLittleEndian<quint32>(h + 24) != quint32(PcmFormat::kSampleRate) ||
        qFromLittleEndian<quint32>(h + 28) != quint32(PcmFormat::kBytesPerSecond) ||
        qFromLittleEndian<quint16>(h + 32) != PcmFormat::kBytesPerSample ||
        qFromLittleEndian<quint16>(h + 34) != 16) {
        return "not 16 kHz mono 16-bit PCM";
    }
    const qint64 dataBytes = wavBytes.size() - kHeaderBytes;
    if (qFromLittleEndian<quint32>(h + 40) != dataBytes ||
        qFromLittleEndian<quint32>(h + 4) != dataBytes + 36) {
        return "header sizes do not match";
    }
    if (dataBytes % PcmFormat::kBytesPerSample != 0) return "half a sample at the end";
    return std::nullopt;
}

std::optional<double> Wav::durationSeconds(qint64 fileBytes) {
    if (fileBytes <= kHeaderBytes) return std::nullopt;
    // For example, 64044 bytes hold 64000 of PCM, which is 2 seconds.
    return double(fileBytes - kHeaderBytes) / PcmFormat::kBytesPerSecond;
}

}  // namespace orvel
