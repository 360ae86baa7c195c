#pragma once

#include "http/HttpMessage.h"

#include <cstdint>

#include "store/Store.h"

namespace orvel::server {

// POST api/reports: a problem report or a request to the maker, answered {"ok": true,
// "id": "<string>"}. The same report sent again (a retry, a new note) keeps its id and takes the
// newer note and evidence. Errors are {"ok": false, "error": m}, since the application shows
// any other body raw.
class ReportRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;
    // The longest text, note and evidence string, in bytes of UTF-8.
    static constexpr std::size_t kMaxTextBytes = 64 * 1024;

    // Reports together may take `quotaBytes` of text; past it new reports are refused and none
    // already stored is dropped.
    // At most `perHour` reports per client network, counted in the store so that every process
    // shares the count.
    ReportRoute(Store& store, std::uint64_t quotaBytes, int perHour)
        : store_(store), quotaBytes_(quotaBytes), perHour_(perHour) {}

    void handle(const HttpRequest& req, const std::string& body, HttpResponse& res);

    // "YYYY-MM-DDTHH:MM:SSZ" with fields in their ranges.
    static bool isCreatedAt(std::string_view text);

  private:
    Store& store_;
    const std::uint64_t quotaBytes_;
    const int perHour_;
};

}  // namespace orvel::server
