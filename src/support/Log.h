#pragma once

#include <functional>

namespace orvel {

// Writes one diagnostic line "[语] <formatted>" to stderr and the system journal.
// Callers log lengths and counts, never tokens, credentials, codes or dictated text.
void logEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every line (without the prefix's trailing newline) in addition to the normal
// outputs; used by tests. Returns the previous sink. Thread-safe.
using LogSink = std::function<void(const char* line)>;
LogSink setLogSink(LogSink sink);

}  // namespace orvel
