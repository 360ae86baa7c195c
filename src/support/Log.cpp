/*
 * Formats a printf-style message into one prefixed line and passes it to stderr, syslog and an
 * optional sink. One mutex covers all three outputs and the sink's replacement.
 */
#include "Log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace orvel {
namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void logEvent(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring consumes a va_list, so the first pass uses a copy and leaves args for the real
    // write.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line = "[语] ";
    if (length > 0) {
        std::string body(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(body.data(), body.size(), format, args);
        body.resize(static_cast<size_t>(length));
        line += body;
    }
    va_end(args);

    std::lock_guard lock(logMutex());
    std::fprintf(stderr, "%s\n", line.c_str());
    static const bool opened = [] {
        openlog("orvel", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_INFO, "%s", line.c_str());
    // Runs with the mutex held, so a sink that logs or calls setLogSink deadlocks.
    if (currentSink()) currentSink()(line.c_str());
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(logMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace orvel
