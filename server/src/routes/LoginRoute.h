#pragma once

#include <string>

#include "http/HttpMessage.h"
#include "http/RateLimiter.h"
#include "mail/Mailer.h"
#include "store/AccountRecords.h"
#include "store/Store.h"

namespace orvel::server {

// Sign-in by e-mail code: api/login/request mails a code, api/login/redeem turns it into a
// session bound to the installation.
class LoginRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = 4 * 1024;
    static constexpr std::size_t kCodeLength = 8;

    // `perAddress` limits code requests per e-mail address (the mail throttle aside, which
    // answers 2xx).
    LoginRoute(Store& store, Mailer& mailer, RateLimiter& perAddress, LoginPolicy policy)
        : store_(store), mailer_(mailer), perAddress_(perAddress), policy_(policy) {}

    void request(const HttpRequest& req, const std::string& body, HttpResponse& res);
    void redeem(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
    Mailer& mailer_;
    RateLimiter& perAddress_;
    const LoginPolicy policy_;
};

}  // namespace orvel::server
