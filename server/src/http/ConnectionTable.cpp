#include "ConnectionTable.h"

#include <string_view>

namespace orvel::server {

ConnectionTable::ConnectionTable(std::size_t maxConnections, std::size_t maxPerNetwork,
                                 const TrustedProxies& proxies)
    : maxConnections_(maxConnections), maxPerNetwork_(maxPerNetwork), proxies_(proxies) {}

ConnectionTable::Admission ConnectionTable::admit(const std::string& peer) {
    const std::string network = clientNetwork(peer);
    const bool trusted = proxies_.contains(peer);
    const std::lock_guard lock(mutex_);
    const auto counted = perNetwork_.find(network);
    const std::size_t held = counted == perNetwork_.end() ? 0 : counted->second;
    if (!trusted && held >= maxPerNetwork_) return {};
    Admission admission{true, nullptr};
    if (open_.size() - evicting_ >= maxConnections_) {
        admission.evicted = victimFor(network, held);
        if (!admission.evicted) return {};
        admission.evicted->evicted = true;
        ++evicting_;
        uncount(admission.evicted->network);
    }
    ++perNetwork_[network];
    return admission;
}

std::shared_ptr<HttpConnection> ConnectionTable::victimFor(const std::string& network,
                                                           std::size_t held) {
    // The oldest connection not sending a request, per network. The keys view the networks of
    // connections that `alive` holds until the choice is made.
    std::vector<std::shared_ptr<HttpConnection>> alive;
    alive.reserve(open_.size());
    std::unordered_map<std::string_view, HttpConnection*> oldest;
    for (auto& [raw, weak] : open_) {
        auto connection = weak.lock();
        if (!connection || connection->evicted ||
            connection->state == HttpConnection::State::Busy) {
            continue;
        }
        auto& slot = oldest[connection->network];
        if (slot == nullptr || connection->idleSince < slot->idleSince) slot = connection.get();
        alive.push_back(std::move(connection));
    }
    // From the network holding the most (of equals, the one whose connection waited longest),
    // while it holds more than the newcomer's; else the newcomer's own.
    HttpConnection* victim = nullptr;
    std::size_t victimHolds = 0;
    for (const auto& [net, connection] : oldest) {
        const auto counted = perNetwork_.find(std::string(net));
        const std::size_t holds = counted == perNetwork_.end() ? 0 : counted->second;
        if (victim == nullptr || holds > victimHolds ||
            (holds == victimHolds && connection->idleSince < victim->idleSince)) {
            victim = connection;
            victimHolds = holds;
        }
    }
    if (victim == nullptr || victimHolds <= held) {
        const auto own = oldest.find(network);
        victim = own != oldest.end() ? own->second : nullptr;
    }
    for (auto& connection : alive) {
        if (connection.get() == victim) return std::move(connection);
    }
    return nullptr;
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
