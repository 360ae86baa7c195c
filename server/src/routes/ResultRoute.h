#pragma once

#include "http/HttpMessage.h"

#include "store/Store.h"

namespace orvel::server {

// POST api/result {"result": label, "metrics"?: {...}}: one outcome of a dictation or a
// correction, stored as a row of counts. Only the known numeric metrics are kept, so no text
// the user dictated can end up in the table.
class ResultRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = 16 * 1024;

    explicit ResultRoute(Store& store) : store_(store) {}

    // Call only for a request the RequestGuard admitted: the row names its installation.
    void handle(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
};

}  // namespace orvel::server
