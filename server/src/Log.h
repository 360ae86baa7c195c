#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::server {

// Writes one line to stderr. Lines from concurrent request threads never interleave.
void logLine(std::string_view line);

// Makes client-supplied text safe for one log line: bytes outside printable ASCII become '?',
// and text longer than maxLength is cut and marked with "...".
std::string sanitizeForLog(std::string_view text, std::size_t maxLength);

}  // namespace orvel::server
