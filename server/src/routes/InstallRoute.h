#pragma once

#include "http/HttpMessage.h"

#include <string_view>

#include "store/Store.h"

namespace orvel::server {

// POST api/install/register {"install_id": "<lower-case UUID>"} -> {"credential": "<token>"}.
// Every call hands out a new credential; the ones given before stay valid, so whoever learns an
// install id cannot lock its owner out by registering it again.
class InstallRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = 1024;

    // At most `perHour` registrations per client network, counted in the store so that every
    // process shares the count.
    InstallRoute(Store& store, int perHour) : store_(store), perHour_(perHour) {}

    void handle(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
    const int perHour_;
};

}  // namespace orvel::server
