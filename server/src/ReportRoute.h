#pragma once

#include <httplib.h>

#include "Store.h"

namespace orvel::server {

// POST api/reports: a problem report or a request to the maker, answered {"ok": true,
// "id": "<string>"}. The same report sent again (a retry, a new note) keeps its id and takes the
// newer note and evidence. Errors are {"ok": false, "error": m}, since the application shows
// any other body raw.
class ReportRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;

    explicit ReportRoute(Store& store) : store_(store) {}

    void handle(const httplib::Request& req, const std::string& body, httplib::Response& res);

    // "YYYY-MM-DDTHH:MM:SSZ" with fields in their ranges.
    static bool isCreatedAt(std::string_view text);

  private:
    Store& store_;
};

}  // namespace orvel::server
