#pragma once

#include <memory>

#include "platform/Updater.h"

namespace orvel {

// The application's one updater, created once at start-up and kept for the life of the
// process; the model runs it when the user asks to check for or install an update.
class AppUpdater {
  public:
    explicit AppUpdater(std::shared_ptr<Updater> updater);

    // Starts the platform updater's interactive check; what follows is the updater's own.
    QCoro::Task<Updater::Outcome> checkForUpdates();

  private:
    std::shared_ptr<Updater> updater_;
};

}  // namespace orvel
