#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace orvel::server {

// The multipart body of a speech upload: the field "model", up to 8 fields "keyterm" and the
// field "file" with the WAV, in that order and nothing else.
class SpeechUpload {
  public:
    static constexpr const char* kModel = "grok-voice-transcribe-2.0";
    static constexpr std::size_t kMaxKeyterms = 8;
    static constexpr std::size_t kMaxKeytermLength = 50;

    std::string model;
    std::vector<std::string> keyterms;
    std::string_view wav;  // points into the body that was parsed

    // Parses and validates the body; on failure the string is a short reason for the client.
    static tl::expected<SpeechUpload, std::string> parse(std::string_view contentType,
                                                         std::string_view body);

    // Why a keyterm is refused, nullopt when it is accepted: it must be valid UTF-8 without
    // control characters other than tab, CR and LF, not blank, and at most 50 user-visible
    // characters (extended grapheme clusters, see graphemeCount).
    static std::optional<std::string> keytermProblem(std::string_view term);

    // The boundary parameter of a multipart/form-data content type; empty when there is none.
    static std::string boundaryOf(std::string_view contentType);
};

}  // namespace orvel::server
