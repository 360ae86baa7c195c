/*
 * Diverts the log sink into a mutex-guarded list and restores the previous sink on destruction.
 */
#include "LogCapture.h"

namespace orvel::test {

LogCapture::LogCapture() {
    previous_ = setLogSink([this](const char* line) {
        std::lock_guard lock(mutex_);
        lines_.append(QString::fromUtf8(line));
    });
}

LogCapture::~LogCapture() {
    setLogSink(std::move(previous_));
}

QStringList LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const QString& line) const {
    // Takes no lock itself: lines() does, and std::mutex must not be locked twice by one thread.
    return lines().contains(line);
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace orvel::test
