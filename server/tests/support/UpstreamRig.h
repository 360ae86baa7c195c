#pragma once

#include <functional>
#include <memory>
#include <string>

#include "FakeUpstream.h"
#include "ServerConfig.h"
#include "TestRequests.h"

namespace orvel::server::test {

// A configuration that sends speech and chat to `upstreamUrl` with `key`, and gives up on
// upstream after 400 ms so that tests of timeouts stay short.
ServerConfig upstreamConfig(const std::string& key, const std::string& upstreamUrl);

// The set-up of the tests of routes that call upstream: a fake upstream, a server in process in
// front of it and one registered installation.
class UpstreamRig {
  public:
    // `adjust` may change the configuration before the server starts.
    explicit UpstreamRig(const std::string& key,
                         const std::function<void(ServerConfig&)>& adjust = {});

    FakeUpstream& upstream() { return *upstream_; }
    InProcessServer& server() { return *server_; }
    const std::string& credential() const { return credential_; }
    // The configuration the server runs with, to start variants of it.
    const ServerConfig& config() const { return config_; }

  private:
    std::unique_ptr<FakeUpstream> upstream_;
    ServerConfig config_;
    std::unique_ptr<InProcessServer> server_;
    std::string credential_;
};

}  // namespace orvel::server::test
