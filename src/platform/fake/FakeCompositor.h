#pragma once

#include "platform/Compositor.h"

namespace orvel {

// A compositing manager that a test switches on and off.
class FakeCompositor : public Compositor {
  public:
    explicit FakeCompositor(bool running = false) : running(running) {}
    bool isRunning() override { return running; }
    bool running = false;
};

}  // namespace orvel
