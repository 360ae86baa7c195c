#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"

namespace orvel::server {

// Secrets handed to clients and their stored form.
class Tokens {
  public:
    // 256 bits from the operating system's CSPRNG as 43 characters of unpadded base64url; a
    // failure when no random bytes can be had.
    static tl::expected<std::string, Failure> newCredential();

    // A sign-in code: `length` upper-case letters and digits, each uniform over the 36.
    static tl::expected<std::string, Failure> loginCode(std::size_t length);

    // `bytes` random bytes as lower-case hex, for identifiers that must not be guessable.
    static tl::expected<std::string, Failure> randomHex(std::size_t bytes);

    // SHA-256 as 64 lower-case hex digits: the only form in which credentials are stored.
    // Aborts the process if OpenSSL cannot hash at all.
    static std::string sha256Hex(std::string_view data);

    // Compares in time that depends only on the lengths, for checking presented secrets.
    static bool equalInConstantTime(std::string_view a, std::string_view b);
};

}  // namespace orvel::server
