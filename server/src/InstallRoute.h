#pragma once

#include "HttpMessage.h"

#include <string_view>

#include "Store.h"

namespace orvel::server {

// POST api/install/register {"install_id": "<lower-case UUID>"} -> {"credential": "<token>"}.
// Every call hands out a new credential; the ones given before stay valid, so whoever learns an
// install id cannot lock its owner out by registering it again.
class InstallRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = 1024;

    explicit InstallRoute(Store& store) : store_(store) {}

    void handle(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
};

}  // namespace orvel::server
