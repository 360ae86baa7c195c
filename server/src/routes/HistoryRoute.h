#pragma once

#include <string>

#include "AccountWrites.h"
#include "http/HttpMessage.h"
#include "store/Store.h"

namespace orvel::server {

// History sync: pushes merge records per cloudId, pulls page them by updatedAt and write each
// page record by record as it is read out, without building the whole answer.
class HistoryRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;
    static constexpr std::size_t kMaxPushRecords = 40;
    static constexpr int kPageSize = 40;
    // A page never splits records that share one updatedAt, so a push may not put more than a
    // page's worth of records on one; with records of bounded size, that bounds a page in rows
    // and bytes.
    static constexpr int kMaxSharingUpdatedAt = kPageSize;
    static constexpr std::size_t kMaxRecordBytes = 128 * 1024;
    // What a pulled item holds besides its record.
    static constexpr std::size_t kItemSlackBytes = 4 * 1024;
    // What a page holds at most: a page's worth, then a whole group on one updatedAt. A larger
    // group, stored before pushes were held to the group bound, is read this many at a time.
    static constexpr int kMaxPageRows = kPageSize - 1 + kMaxSharingUpdatedAt;

    HistoryRoute(Store& store, AccountWrites& writes) : store_(store), writes_(writes) {}

    void push(const HttpRequest& req, const std::string& body, HttpResponse& res);
    void pull(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
    AccountWrites& writes_;
};

}  // namespace orvel::server
