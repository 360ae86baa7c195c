#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "platform/Relauncher.h"

namespace orvel {

// Starts the program again as a detached process with an argument list (no shell), once this
// instance has given up its single-instance lock, then asks the application to quit.
class ProcessRelauncher : public Relauncher {
  public:
    struct Options {
        QString program;
        QStringList arguments;
        std::function<void()> releaseLock;  // none: nothing to give up
        std::function<bool()> retakeLock;   // after a failed start; none: nothing to take back
        std::function<void()> quit;
    };

    explicit ProcessRelauncher(Options options) : options_(std::move(options)) {}

    std::optional<QString> relaunch() override;

  private:
    Options options_;
};

}  // namespace orvel
