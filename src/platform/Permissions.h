#pragma once

namespace orvel {

// What the desktop lets the application do with other applications' input and windows.
class Permissions {
  public:
    virtual ~Permissions() = default;

    // Synthetic key events can be sent to other applications.
    virtual bool canPostEvents() = 0;
    // Global key events can be watched.
    virtual bool canListenEvents() = 0;
    // Other applications' focused fields can be read.
    virtual bool accessibilityTrusted() = 0;
    // Switches reading on where the desktop allows it; applications started before then stay
    // unreadable until restarted. Answers whether it is on now.
    virtual bool requestAccessibility() = 0;
    // The session is a Wayland one: the hot key and typing reach only X11 (XWayland)
    // applications there.
    virtual bool waylandSession() = 0;
};

}  // namespace orvel
