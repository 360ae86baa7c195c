/*
 * Forwards update checks to the shared updater, which must not be null.
 */
#include "AppUpdater.h"

namespace orvel {

AppUpdater::AppUpdater(std::shared_ptr<Updater> updater) : updater_(std::move(updater)) {}

QCoro::Task<Updater::Outcome> AppUpdater::checkForUpdates() {
    return updater_->checkForUpdates();
}

}  // namespace orvel
