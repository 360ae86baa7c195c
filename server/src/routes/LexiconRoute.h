#pragma once

#include <string>

#include "http/HttpMessage.h"
#include "store/Store.h"

namespace orvel::server {

// Dictionary sync: merges the pushed terms and aliases and answers the account's whole
// dictionary.
class LexiconRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;

    explicit LexiconRoute(Store& store) : store_(store) {}

    void sync(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
};

}  // namespace orvel::server
