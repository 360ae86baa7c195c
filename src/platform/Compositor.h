#pragma once

namespace orvel {

// Whether the desktop blends translucent windows. Without a compositing manager the clear
// corners of a rounded window show black, so the overlay cuts its windows to their shape.
// Main thread.
class Compositor {
  public:
    virtual ~Compositor() = default;
    virtual bool isRunning() = 0;
};

}  // namespace orvel
