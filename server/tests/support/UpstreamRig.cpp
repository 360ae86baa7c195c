/*
 * Builds the chain in dependency order: the fake upstream first, since its URL goes into the
 * configuration, then the server, then an installation registered through a client of it.
 */
#include "UpstreamRig.h"

namespace orvel::server::test {

ServerConfig upstreamConfig(const std::string& key, const std::string& upstreamUrl) {
    ServerConfig config;
    config.upstreamKey = key;
    config.upstreamUrl = upstreamUrl;
    config.sttEngine = SttEngine::Upstream;
    config.upstreamTimeoutMs = 400;
    return config;
}

UpstreamRig::UpstreamRig(const std::string& key, const std::function<void(ServerConfig&)>& adjust)
    : upstream_(std::make_unique<FakeUpstream>()), config_(upstreamConfig(key, upstream_->url())) {
    // An empty function, the default, would throw if called.
    if (adjust) adjust(config_);
    server_ = std::make_unique<InProcessServer>(config_);
    auto client = server_->client();
    credential_ = registerInstall(client);
}

}  // namespace orvel::server::test
