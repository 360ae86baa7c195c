/*
 * Keeps three records in step under one mutex: the open connections, each network's count with its
 * waiting set, and a ranking of networks. A connection is counted in admit, recorded in add, moved
 * out of and into the waiting set by setBusy and setWaiting, and dropped in remove. Changes to a
 * network's entry go through update, because its rank is built from that entry's contents. An
 * evicted connection stays recorded until remove, though its place is given away at once.
 */
#include "ConnectionTable.h"

namespace orvel::server {

ConnectionTable::ConnectionTable(std::size_t maxConnections, std::size_t maxPerNetwork,
                                 const TrustedProxies& proxies)
    : maxConnections_(maxConnections), maxPerNetwork_(maxPerNetwork), proxies_(proxies) {}

template <typename Change>
void ConnectionTable::update(const std::string& network, Change&& change) {
    auto it = networks_.try_emplace(network).first;
    const NetworkEntry* entry = &*it;
    Network& state = it->second;
    // The rank key is rebuilt from the count and the oldest waiting time, so it must be erased
    // before either changes, or a stale key would stay behind.
    if (!state.waiting.empty()) {
        ranking_.erase(RankKey{state.held, state.waiting.begin()->first, entry});
    }
    change(state);
    if (!state.waiting.empty()) {
        ranking_.insert(RankKey{state.held, state.waiting.begin()->first, entry});
    } else if (state.held == 0) {
        networks_.erase(it);
    }
}

void ConnectionTable::index(HttpConnection* connection) {
    auto& open = open_[connection];
    if (open.indexed) return;
    open.indexed = true;
    // Copied, because unindex must find the set entry by this exact value even if idleSince has
    // changed since.
    open.key = connection->idleSince;
    update(connection->network,
           [&](Network& state) { state.waiting.emplace(open.key, connection); });
}

void ConnectionTable::unindex(HttpConnection* connection) {
    const auto it = open_.find(connection);
    if (it == open_.end() || !it->second.indexed) return;
    it->second.indexed = false;
    update(connection->network, [&](Network& state) {
        state.waiting.erase({it->second.key, connection});
    });
}

ConnectionTable::Admission ConnectionTable::admit(const std::string& peer) {
    const std::string network = clientNetwork(peer);
    const bool trusted = proxies_.contains(peer);
    const std::lock_guard lock(mutex_);
    const auto counted = networks_.find(network);
    const std::size_t held = counted == networks_.end() ? 0 : counted->second.held;
    // Refused before a victim is sought, so a network at its cap costs no other connection its
    // place.
    if (!trusted && held >= maxPerNetwork_) return {};
    Admission admission{true, nullptr};
    // With a cap of 100, 99 open, 2 admitting and 1 evicting make 100, so a place must be freed
    // first.
    if (open_.size() + admitting_ - evicting_ >= maxConnections_) {
        // Unindexing the victim makes each turn offer another; one whose weak pointer has expired
        // is passed over.
        while (HttpConnection* victim = victimFor(network, held)) {
            unindex(victim);
            if (auto alive = open_[victim].connection.lock()) {
                admission.evicted = std::move(alive);
                break;
            }
        }
        if (!admission.evicted) return {};
        // The flag tells remove to lower evicting_, since the network's count is already lowered
        // here.
        admission.evicted->evicted = true;
        ++evicting_;
        update(admission.evicted->network, [](Network& state) { --state.held; });
    }
    update(network, [](Network& state) { ++state.held; });
    ++admitting_;
    return admission;
}

// If the newcomer's network holds 3, a top network with 4 gives one up, but one with 3 does not.
HttpConnection* ConnectionTable::victimFor(const std::string& network, std::size_t held) {
    // From the network holding the most (of equals, the one whose connection waited longest),
    // while it holds more than the newcomer's; else the newcomer's own.
    if (!ranking_.empty() && std::get<0>(*ranking_.begin()) > held) {
        return std::get<2>(*ranking_.begin())->second.waiting.begin()->second;
    }
    const auto own = networks_.find(network);
    if (own == networks_.end() || own->second.waiting.empty()) return nullptr;
    return own->second.waiting.begin()->second;
}

void ConnectionTable::add(const std::shared_ptr<HttpConnection>& connection) {
    const std::lock_guard lock(mutex_);
    // The network's count already rose in admit; here the pending place only becomes an open
    // entry.
    if (admitting_ > 0) --admitting_;
    open_[connection.get()].connection = connection;
    if (connection->state != HttpConnection::State::Busy && !connection->evicted) {
        index(connection.get());
    }
}

void ConnectionTable::remove(HttpConnection* connection) {
    const std::lock_guard lock(mutex_);
    // Must precede the erase, which discards the key needed to find the waiting entry.
    unindex(connection);
    if (open_.erase(connection) == 0) return;
    if (connection->evicted) {
        --evicting_;  // no longer counted since it was marked
    } else {
        update(connection->network, [](Network& state) { --state.held; });
    }
}

void ConnectionTable::setBusy(HttpConnection* connection) {
    const std::lock_guard lock(mutex_);
    connection->state = HttpConnection::State::Busy;
    unindex(connection);
}

void ConnectionTable::setWaiting(HttpConnection* connection, HttpConnection::State state,
                                 HttpConnection::Clock::rep idleSince) {
    const std::lock_guard lock(mutex_);
    connection->state = state;
    if (!open_.contains(connection) || connection->evicted) {
        connection->idleSince = idleSince;
        return;
    }
    const auto it = open_.find(connection);
    // Going from Answering to AwaitingHead with the same idleSince keeps the connection's place in
    // the order.
    if (it->second.indexed && it->second.key == idleSince) return;
    unindex(connection);
    connection->idleSince = idleSince;
    index(connection);
}

std::size_t ConnectionTable::heldBy(const std::string& network) {
    const std::lock_guard lock(mutex_);
    const auto it = networks_.find(network);
    return it == networks_.end() ? 0 : it->second.held;
}

std::vector<std::shared_ptr<HttpConnection>> ConnectionTable::snapshot(bool idleOnly) {
    std::vector<std::shared_ptr<HttpConnection>> connections;
    const std::lock_guard lock(mutex_);
    for (auto& [raw, open] : open_) {
        if (auto connection = open.connection.lock()) {
            if (!idleOnly || connection->state == HttpConnection::State::AwaitingHead) {
                connections.push_back(std::move(connection));
            }
        }
    }
    return connections;
}

// Admitted connections not yet added do not show here, so the shutdown check also waits for the
// accept loops to end.
bool ConnectionTable::empty() {
    const std::lock_guard lock(mutex_);
    return open_.empty();
}

}  // namespace orvel::server
