#pragma once

#include <string>

#include "HttpMessage.h"
#include "Store.h"

namespace orvel::server {

// History sync: pushes merge records per cloudId, pulls page them by updatedAt.
class HistoryRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;
    static constexpr std::size_t kMaxPushRecords = 40;
    static constexpr int kPageSize = 40;

    explicit HistoryRoute(Store& store) : store_(store) {}

    void push(const HttpRequest& req, const std::string& body, HttpResponse& res);
    void pull(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
};

}  // namespace orvel::server
