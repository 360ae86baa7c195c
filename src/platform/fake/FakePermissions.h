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
        return trusted;
    }

    bool post = true;
    bool listen = true;
    bool trusted = true;
    int accessibilityRequests = 0;
};

}  // namespace orvel
