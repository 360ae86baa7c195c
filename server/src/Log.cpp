/*
 * Writes log lines to stderr and prepares text for them. logLine writes what it is given, so
 * client text should pass through sanitizeForLog first.
 */
#include "Log.h"

#include <cstdio>
#include <mutex>

namespace orvel::server {

namespace {
// Held for the write and the flush, so the line is put together beforehand and other threads wait
// less.
std::mutex logMutex;
}

void logLine(std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    const std::lock_guard lock(logMutex);
    std::fwrite(buffer.data(), 1, buffer.size(), stderr);
    std::fflush(stderr);
}

void logFailure(std::string_view what, const Failure& failure) {
    if (failure.kind == Failure::Kind::Unavailable) return;
    std::string line(what);
    line += ": ";
    // A reason may come from a library that writes several lines (libpq does).
    for (const char c : failure.message) line.push_back(c == '\n' || c == '\t' ? ' ' : c);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    logLine(line);
}

std::string sanitizeForLog(std::string_view text, std::size_t maxLength) {
    const bool cut = text.size() > maxLength;
    if (cut) text = text.substr(0, maxLength);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte >= 0x20 && byte < 0x7f ? c : '?');
    }
    // The mark comes on top of maxLength: "abcdef" cut at 4 gives "abcd...", 7 characters.
    if (cut) out += "...";
    return out;
}

}  // namespace orvel::server
