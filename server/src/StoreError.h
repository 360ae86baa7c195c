#pragma once

#include <stdexcept>
#include <string>

namespace orvel::server {

// A storage operation failed. The message names the operation and the database's reason, never
// a stored value.
class StoreError : public std::runtime_error {
  public:
    explicit StoreError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orvel::server
