#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::server {

// Checks that bytes are the WAV file the application writes: one 44-byte header for 16 kHz mono
// 16-bit PCM with a data chunk that holds exactly the bytes after it.
class WavCheck {
  public:
    static constexpr std::size_t kHeaderBytes = 44;
    // Speech of 0.1 s or less is refused: there is nothing to recognise in it.
    static constexpr std::size_t kMinDataBytes = 3201;

    // nullopt when the file is acceptable for recognition; otherwise a short reason for the
    // client.
    static std::optional<std::string> problem(std::string_view wav);

    // The same checks without the least length of speech: for audio that is only kept. At
    // least one sample is still required.
    static std::optional<std::string> formatProblem(std::string_view wav);

    // The samples after the header; call only on a file that passed problem().
    static std::string_view pcm(std::string_view wav) { return wav.substr(kHeaderBytes); }
};

}  // namespace orvel::server
