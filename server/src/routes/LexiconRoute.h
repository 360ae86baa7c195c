#pragma once

#include <string>

#include "http/HttpMessage.h"
#include "store/Store.h"

namespace orvel::server {

// Dictionary sync: merges the pushed terms and aliases and answers the account's whole
// dictionary. A push may carry no more terms and aliases together than the account's dictionary
// may hold, and one that would take the dictionary past it is refused before anything is
// written.
class LexiconRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;

    explicit LexiconRoute(Store& store) : store_(store) {}

    void sync(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
};

}  // namespace orvel::server
