#pragma once

#include "platform/Updater.h"

namespace orvel {

class FakeUpdater : public Updater {
  public:
    QCoro::Task<Outcome> checkForUpdates() override {
        ++checks;
        co_return outcome;
    }

    Outcome outcome = Outcome::upToDate;
    int checks = 0;
};

}  // namespace orvel
