#include "Log.h"

#include <cstdio>
#include <mutex>

namespace orvel::server {

namespace {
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

std::string sanitizeForLog(std::string_view text, std::size_t maxLength) {
    const bool cut = text.size() > maxLength;
    if (cut) text = text.substr(0, maxLength);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte >= 0x20 && byte < 0x7f ? c : '?');
    }
    if (cut) out += "...";
    return out;
}

}  // namespace orvel::server
