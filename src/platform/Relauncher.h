#pragma once

#include <QString>

#include <optional>

namespace orvel {

// Starts a fresh instance of the application in place of this one, so that a grant the
// running process cannot see takes effect.
class Relauncher {
  public:
    virtual ~Relauncher() = default;
    // Gives up this instance's single-instance lock, starts the new instance and ends this one.
    // When the new one cannot be started, this one takes its lock back and goes on working;
    // the answer then says why. Main thread.
    virtual std::optional<QString> relaunch() = 0;
};

}  // namespace orvel
