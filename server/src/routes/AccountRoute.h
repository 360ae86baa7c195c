#pragma once

#include <string>
#include <string_view>

#include "http/HttpMessage.h"
#include "store/AudioStore.h"
#include "store/Store.h"

namespace orvel::server {

// The signed-in account: its profile, signing out, and deleting its data. The guard has checked
// the session and set the request's account.
class AccountRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = 4 * 1024;

    AccountRoute(Store& store, AudioStore& audio) : store_(store), audio_(audio) {}

    void account(const HttpRequest& req, const std::string& body, HttpResponse& res);
    void signOut(const HttpRequest& req, const std::string& body, HttpResponse& res);
    void deleteAccount(const HttpRequest& req, const std::string& body, HttpResponse& res);

    // The answer to a write of the account that the store refused: 401 when its session ended
    // (the account was deleted meanwhile), 507 with `full` when a quota would be passed, 409
    // for audio of a record the account lacks, 503 while the database cannot be reached, 500
    // otherwise. `what` names the write in the log.
    static void refuseWrite(HttpResponse& res, const Failure& failure, const std::string& full,
                            const char* what);
    // 503 with the time a client waits before asking again while the store cannot answer.
    static void replyUnavailable(HttpResponse& res, std::string_view message);

    // How long that is, in seconds.
    static constexpr double kStoreRetrySeconds = 5;

  private:
    Store& store_;
    AudioStore& audio_;
};

}  // namespace orvel::server
