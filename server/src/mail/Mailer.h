#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"

namespace orvel::server {

// Sends the sign-in mail. Implementations are thread-safe and never log the address or code.
class Mailer {
  public:
    virtual ~Mailer() = default;

    virtual tl::expected<void, Failure> sendLoginCode(std::string_view to,
                                                      std::string_view code) = 0;

    // How the body is written: base64 for relays, which may not pass 8-bit text on; plain
    // UTF-8 for a mail that stays a file, so that the code reads as it is.
    enum class BodyEncoding { base64, eightBit };

    // The whole sign-in message, headers and body, with CRLF line ends.
    static std::string loginMessage(std::string_view from, std::string_view to,
                                    std::string_view code, std::string_view messageId,
                                    BodyEncoding encoding = BodyEncoding::base64);
};

}  // namespace orvel::server
