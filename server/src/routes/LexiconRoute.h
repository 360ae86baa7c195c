#pragma once

#include <string>

#include "AccountWrites.h"
#include "http/HttpMessage.h"
#include "store/Store.h"

namespace orvel::server {

// Dictionary sync: merges the pushed terms and aliases and answers every entry of the account's
// dictionary that the pusher does not hold as it sent it, tombstones included; a client that
// sends its whole dictionary thus learns all it lacks, and an unchanged one gets an empty answer.
// The answer is written as it is read, a merge step's worth of entries at a time.
// A push may carry no more live terms and aliases together than the account's dictionary may
// hold, and no more deletions than it keeps; one that would take the dictionary past it is
// refused before anything is written. Deletions take no room. Each push is one of the account's
// writes (AccountWrites), charged the entries it changed.
class LexiconRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;
    // What one step of the answer usually holds at most (a step's entries are charged their
    // real size).
    static constexpr std::size_t kAnswerPieceBytes = 256 * 1024;

    LexiconRoute(Store& store, AccountWrites& writes) : store_(store), writes_(writes) {}

    void sync(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
    AccountWrites& writes_;
};

}  // namespace orvel::server
