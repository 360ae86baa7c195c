#pragma once

#include <QUrl>

#include <chrono>

#include "platform/Scheduler.h"
#include "support/Brand.h"

namespace orvel {

class InstallIdentity;
class Keychain;
class SecureInput;

// What the hosted speech and polish calls take from the rest of the application. The objects
// outlive every call.
struct CloudServices {
    Scheduler* scheduler = nullptr;
    InstallIdentity* install = nullptr;
    Keychain* keychain = nullptr;  // the account session token
    SecureInput* secureInput = nullptr;
    QUrl base = Brand::siteUrl();  // origin of the backend, no trailing slash
    // Speech: the deadline of the whole call. Polish: the request's timeout.
    Duration timeout = std::chrono::seconds(25);
};

}  // namespace orvel
