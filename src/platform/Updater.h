#pragma once

#include <QCoroTask>

namespace orvel {

// The installed application's updater: looks for a newer published version and takes the
// user to it. What "taking" means is the platform's; nothing here downloads or runs code.
class Updater {
  public:
    enum class Outcome {
        offered,   // a newer version exists and was handed to the user
        upToDate,  // nothing newer is published
        failed,    // no manifest, or the offer could not be shown
    };

    virtual ~Updater() = default;

    // One interactive check. Main thread.
    virtual QCoro::Task<Outcome> checkForUpdates() = 0;
};

}  // namespace orvel
