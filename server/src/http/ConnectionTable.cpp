#include "ConnectionTable.h"

namespace orvel::server {

ConnectionTable::ConnectionTable(std::size_t maxConnections, std::size_t maxPerNetwork,
                                 const TrustedProxies& proxies)
    : maxConnections_(maxConnections), maxPerNetwork_(maxPerNetwork), proxies_(proxies) {}

ConnectionTable::Admission ConnectionTable::admit(const std::string& peer) {
    const std::string network = clientNetwork(peer);
    const bool trusted = proxies_.contains(peer);
    const std::lock_guard lock(mutex_);
    if (!trusted) {
        const auto it = perNetwork_.find(network);
        if (it != perNetwork_.end() && it->second >= maxPerNetwork_) return {};
    }
    Admission admission{true, nullptr};
    if (open_.size() - evicting_ >= maxConnections_) {
        auto oldest = HttpConnection::Clock::time_point::max().time_since_epoch().count();
        for (auto& [raw, weak] : open_) {
            auto connection = weak.lock();
            if (!connection || !connection->keptAlive || connection->evicted ||
                connection->state == HttpConnection::State::Busy) {
                continue;
            }
            if (connection->idleSince < oldest) {
                oldest = connection->idleSince;
                admission.evicted = std::move(connection);
            }
        }
        if (!admission.evicted) return {};
        admission.evicted->evicted = true;
        ++evicting_;
    }
    if (!trusted) ++perNetwork_[network];
    return admission;
}

void ConnectionTable::add(const std::shared_ptr<HttpConnection>& connection) {
    const std::lock_guard lock(mutex_);
    open_.emplace(connection.get(), connection);
}

void ConnectionTable::remove(HttpConnection* connection) {
    const std::lock_guard lock(mutex_);
    open_.erase(connection);
    if (connection->evicted) --evicting_;
    if (proxies_.contains(connection->peer)) return;
    const auto it = perNetwork_.find(connection->network);
    if (it != perNetwork_.end() && --it->second == 0) perNetwork_.erase(it);
}

std::vector<std::shared_ptr<HttpConnection>> ConnectionTable::snapshot(bool idleOnly) {
    std::vector<std::shared_ptr<HttpConnection>> connections;
    const std::lock_guard lock(mutex_);
    for (auto& [raw, weak] : open_) {
        if (auto connection = weak.lock()) {
            if (!idleOnly || connection->state == HttpConnection::State::AwaitingHead) {
                connections.push_back(std::move(connection));
            }
        }
    }
    return connections;
}

bool ConnectionTable::empty() {
    const std::lock_guard lock(mutex_);
    return open_.empty();
}

}  // namespace orvel::server
