#pragma once

#include "X11Display.h"
#include "platform/Compositor.h"

namespace orvel {

// A compositing manager runs when the selection _NET_WM_CM_S<screen> has an owner.
class X11Compositor : public Compositor {
  public:
    bool isRunning() override;

  private:
    X11Display display_;
};

}  // namespace orvel
