#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Failure.h"

namespace orvel::server {

// Writes one line to stderr. Lines from concurrent request threads never interleave.
void logLine(std::string_view line);

// Logs "<what>: <failure>" on one line; nothing for an unreachable database, whose outage the
// store logs once when it starts and once when it ends.
void logFailure(std::string_view what, const Failure& failure);

// Makes client-supplied text safe for one log line: bytes outside printable ASCII become '?',
// and text longer than maxLength is cut and marked with "...".
std::string sanitizeForLog(std::string_view text, std::size_t maxLength);

}  // namespace orvel::server
