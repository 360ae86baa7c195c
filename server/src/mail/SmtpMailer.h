#pragma once

#include <string>

#include "Mailer.h"

namespace orvel::server {

// Sends mail through an SMTP relay with libcurl: smtp:// (STARTTLS whenever the relay offers it,
// and required when a password is set, so that it never crosses the network in the clear) or
// smtps://.
class SmtpMailer final : public Mailer {
  public:
    struct Settings {
        std::string url;  // smtp://host:port or smtps://host:port
        std::string user;
        std::string password;
        std::string from;  // the bare address of the sender
        long timeoutMs = 15000;
    };

    explicit SmtpMailer(Settings settings) : settings_(std::move(settings)) {}

    tl::expected<void, Failure> sendLoginCode(std::string_view to, std::string_view code) override;

  private:
    const Settings settings_;
};

}  // namespace orvel::server
