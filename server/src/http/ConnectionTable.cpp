#include "ConnectionTable.h"

namespace orvel::server {

ConnectionTable::ConnectionTable(std::size_t maxConnections, std::size_t maxPerNetwork,
                                 const TrustedProxies& proxies)
    : maxConnections_(maxConnections), maxPerNetwork_(maxPerNetwork), proxies_(proxies) {}

ConnectionTable::Admission ConnectionTable::admit(const std::string& peer) {
    const std::string network = clientNetwork(peer);
    const bool trusted = proxies_.contains(peer);
    const std::lock_guard lock(mutex_);
    const auto countOf = [this](const std::string& net) -> std::size_t {
        const auto it = perNetwork_.find(net);
        return it == perNetwork_.end() ? 0 : it->second;
    };
    const std::size_t held = countOf(network);
    if (!trusted && held >= maxPerNetwork_) return {};
    Admission admission{true, nullptr};
    if (open_.size() - evicting_ >= maxConnections_) {
        auto oldest = HttpConnection::Clock::time_point::max().time_since_epoch().count();
        for (auto& [raw, weak] : open_) {
            auto connection = weak.lock();
            if (!connection || connection->evicted ||
                connection->state == HttpConnection::State::Busy) {
                continue;
            }
            if (connection->network != network && countOf(connection->network) <= held) continue;
            if (connection->idleSince < oldest) {
                oldest = connection->idleSince;
                admission.evicted = std::move(connection);
            }
        }
        if (!admission.evicted) return {};
        admission.evicted->evicted = true;
        ++evicting_;
        uncount(admission.evicted->network);
    }
    ++perNetwork_[network];
    return admission;
}

void ConnectionTable::uncount(const std::string& network) {
    const auto it = perNetwork_.find(network);
    if (it != perNetwork_.end() && --it->second == 0) perNetwork_.erase(it);
}

void ConnectionTable::add(const std::shared_ptr<HttpConnection>& connection) {
    const std::lock_guard lock(mutex_);
    open_.emplace(connection.get(), connection);
}

void ConnectionTable::remove(HttpConnection* connection) {
    const std::lock_guard lock(mutex_);
    open_.erase(connection);
    if (connection->evicted) {
        --evicting_;  // no longer counted since it was marked
    } else {
        uncount(connection->network);
    }
}

std::size_t ConnectionTable::heldBy(const std::string& network) {
    const std::lock_guard lock(mutex_);
    const auto it = perNetwork_.find(network);
    return it == perNetwork_.end() ? 0 : it->second;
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
