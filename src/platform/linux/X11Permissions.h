#pragma once

#include <optional>

#include "platform/Permissions.h"

namespace orvel {

// Posting = the XTest extension, listening = XInput 2.1 or later, reading other applications =
// the accessibility switch of the session bus (org.a11y.Status.IsEnabled). Main thread.
class X11Permissions : public Permissions {
  public:
    bool canPostEvents() override;
    bool canListenEvents() override;
    bool accessibilityTrusted() override;
    bool requestAccessibility() override;
    bool waylandSession() override;

  private:
    void probeDisplay();

    std::optional<bool> xtest_;
    std::optional<bool> xinput2_;
};

}  // namespace orvel
