#pragma once

#include <QStringList>

#include <mutex>

#include "support/Log.h"

namespace orvel::test {

// Collects the diagnostic lines written while it lives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const;  // exact line, "[语] " prefix included
    void clear();

  private:
    mutable std::mutex mutex_;
    QStringList lines_;
    LogSink previous_;
};

}  // namespace orvel::test
