#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "TestRequests.h"
#include "TestStore.h"

namespace orvel::server::test {

// The sign-in code in a mail as the server writes it; nullopt when it holds none.
std::optional<std::string> codeFromMail(const std::string& mail);

// The code of the newest sign-in mail to `email` in an outbox folder; nullopt when there is none.
std::optional<std::string> codeFromOutbox(const std::filesystem::path& outbox,
                                          const std::string& email);
// How many mails the outbox holds.
std::size_t outboxSize(const std::filesystem::path& outbox);

// A session token from a sign-in over HTTP (request, code from the outbox, redeem); "" when a
// step fails.
std::string signIn(httplib::Client& client, const std::filesystem::path& outbox,
                   const std::string& email, const std::string& installId = randomInstallId());

// The header that presents a session token to the account routes.
httplib::Headers bearer(const std::string& session);

// A fresh store and an in-process server on it, for the account routes.
class AccountRig {
  public:
    explicit AccountRig(StoreKind kind, ServerConfig config = {});

    InProcessServer& server() { return *server_; }
    const TestStore& store() const { return store_; }
    httplib::Client client() const { return server_->client(); }
    std::filesystem::path outbox() const { return server_->dataDir() / "outbox"; }
    std::string signIn(const std::string& email, const std::string& installId = randomInstallId());

  private:
    TestStore store_;  // declared first: the server closes its connections before the drop
    std::unique_ptr<InProcessServer> server_;
};

}  // namespace orvel::server::test
