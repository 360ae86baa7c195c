#pragma once

#include <memory>
#include <mutex>

#include "X11Display.h"
#include "platform/ModifierState.h"

namespace orvel {

// The modifier keys physically down, from the server's key bitmap and modifier map.
class X11ModifierState : public ModifierState {
  public:
    quint64 hardwareFlags() override;

  private:
    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace orvel
