#pragma once

#include <string>

namespace orvel::server {

// A Retry-After value: whole seconds drawn at random from least to most, so that clients turned
// away together do not all come back in the same second. Thread-safe.
std::string retryAfterSeconds(long least, long most);

}  // namespace orvel::server
