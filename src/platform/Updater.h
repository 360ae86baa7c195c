#pragma once

namespace orvel {

// Installs a newer version: the interactive check, download and installation.
class Updater {
  public:
    virtual ~Updater() = default;
    virtual void checkForUpdates() = 0;
};

}  // namespace orvel
