/*
 * Compares the header of a WAV file with the one layout that is accepted, reading its numbers byte
 * by byte. The format check runs first and settles that the header is there; the least length is
 * judged after it.
 */
#include "WavCheck.h"

#include <cstdint>

namespace orvel::server {

namespace {

// Goes from the highest byte down: 80 3E 00 00 becomes 0x3E80, which is 16000.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace

std::optional<std::string> WavCheck::problem(std::string_view wav) {
    if (auto format = formatProblem(wav)) return format;
    // The subtraction cannot wrap, as formatProblem has refused shorter files. 3200 bytes, 1600
    // samples, are still too short; with whole samples required, 3202 is the least accepted.
    if (wav.size() - kHeaderBytes < kMinDataBytes) return "the audio is too short";
    return std::nullopt;
}

std::optional<std::string> WavCheck::formatProblem(std::string_view wav) {
    if (wav.size() < kHeaderBytes) return "the file is not a WAV file";
    if (wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE" || wav.substr(12, 4) != "fmt " ||
        le32(wav, 16) != 16 || wav.substr(36, 4) != "data") {
        return "the file is not a WAV file with a 44-byte header";
    }
    if (le16(wav, 20) != 1 || le16(wav, 22) != 1 || le32(wav, 24) != 16000 ||
        le32(wav, 28) != 32000 || le16(wav, 32) != 2 || le16(wav, 34) != 16) {
        return "the audio must be 16 kHz mono 16-bit PCM";
    }
    const std::size_t dataBytes = wav.size() - kHeaderBytes;
    // The RIFF size leaves out its own first 8 bytes: 3202 bytes of data need 3202 here and 3238
    // there.
    if (le32(wav, 40) != dataBytes || le32(wav, 4) != dataBytes + 36) {
        return "the WAV header does not match the length of its data";
    }
    if (dataBytes == 0) return "the audio is empty";
    if (dataBytes % 2 != 0) return "the audio ends in half a sample";
    return std::nullopt;
}

}  // namespace orvel::server
