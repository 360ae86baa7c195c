#pragma once

#include "platform/Permissions.h"

namespace orvel {

class FakePermissions : public Permissions {
  public:
    bool canPostEvents() override { return post; }
    bool canListenEvents() override { return listen; }
    bool accessibilityTrusted() override { return trusted; }
    bool requestAccessibility() override {
        ++accessibilityRequests;
        // Like the desktop's switch: asking turns reading on unless the desktop refuses.
        if (grantsOnRequest) trusted = true;
        return trusted;
    }
    bool waylandSession() override { return wayland; }

    bool post = true;
    bool listen = true;
    bool trusted = true;
    bool grantsOnRequest = false;
    bool wayland = false;
    int accessibilityRequests = 0;
};

}  // namespace orvel
