/*
 * Clients connect to a Unix socket in a temporary folder, and one thread copies bytes between each
 * of them and a matching connection to the cluster's own socket. While it runs, that thread alone
 * uses the listener and the pairs. Other threads leave a command under the mutex, wake it through
 * a pipe and wait until it is done, so cut() and restore() return after the change has taken
 * effect.
 */
#include "PostgresRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace orvel::server::test {

namespace {

// libpq forms the socket file's name from the port, inside the folder given as host. With the same
// name here, a client needs to change only the folder.
constexpr const char* kSocketName = "/.s.PGSQL.5432";

int unixSocketTo(const std::string& path, bool bindIt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the array, so the last zero from the initialisation stays as the
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    const bool ok = bindIt ? ::bind(fd, raw, sizeof address) == 0 && ::listen(fd, 64) == 0
                           : ::connect(fd, raw, sizeof address) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves what `from` has to `to`; false once either side is done.
bool pump(int from, int to) {
    std::array<char, 16 * 1024> buffer{};
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    // Zero means the peer closed its end, a negative value an error; both end the pair.
    if (got <= 0) return false;
    // A send may take only part of the data, so the rest is offered again until all of it has
    // gone.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = ::send(to, buffer.data() + sent, std::size_t(got - sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

}  // namespace

PostgresRelay::PostgresRelay(std::string clusterFolder) : clusterFolder_(std::move(clusterFolder)) {
    char pattern[] = "/tmp/orvel-relay.XXXXXX";
    if (::mkdtemp(pattern) == nullptr || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    folder_ = pattern;
    if (!listen()) {
        folder_.clear();
        return;
    }
    thread_ = std::thread([this] { run(); });
}

PostgresRelay::~PostgresRelay() {
    if (thread_.joinable()) {
        // The thread closes the listener and the pairs itself on Stop, so the join comes after the
        // sockets are gone.
        perform(Command::Stop);
        thread_.join();
    }
    if (listener_ >= 0) ::close(listener_);
    for (const int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
    if (!folder_.empty()) {
        ::unlink((folder_ + kSocketName).c_str());
        ::rmdir(folder_.c_str());
    }
}

std::string PostgresRelay::relayed(const std::string& url) const {
    std::string result = url;
    // With the cluster in /run/pg, "host=/run/pg dbname=x" keeps its "host=" (5 characters) and
    // its tail, and only the folder is swapped. A URL without that text comes back unchanged.
    const auto at = result.find("host=" + clusterFolder_);
    if (at != std::string::npos) result.replace(at + 5, clusterFolder_.size(), folder_);
    return result;
}

bool PostgresRelay::listen() {
    listener_ = unixSocketTo(folder_ + kSocketName, true);
    return listener_ >= 0;
}

void PostgresRelay::cut() {
    perform(Command::Cut);
}

bool PostgresRelay::restore() {
    perform(Command::Restore);
    const std::lock_guard lock(mutex_);
    return ok_;
}

void PostgresRelay::perform(Command command) {
    // Held from setting the command until the wait releases it, so the thread cannot finish and
    // notify before this caller is waiting.
    std::unique_lock lock(mutex_);
    command_ = command;
    const char byte = 1;
    if (::write(wake_[1], &byte, 1) != 1) return;
    done_.wait(lock, [this] { return command_ == Command::None; });
}

void PostgresRelay::closePairs() {
    for (const auto& pair : pairs_) {
        ::close(pair.client);
        ::close(pair.cluster);
    }
    pairs_.clear();
}

void PostgresRelay::run() {
    for (;;) {
        // Rebuilt on each turn: the wake pipe at 0, the listener at 1 if it is open, then two
        // entries per pair.
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}};
        if (listener_ >= 0) watched.push_back({listener_, POLLIN, 0});
        const std::size_t firstPair = watched.size();
        for (const auto& pair : pairs_) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.cluster, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;

        if (watched[0].revents != 0) {
            char byte = 0;
            if (::read(wake_[0], &byte, 1) != 1) continue;
            const std::lock_guard lock(mutex_);
            const Command command = command_;
            ok_ = true;
            if (command == Command::Cut || command == Command::Stop) {
                // The socket file goes too: a client finds nothing to connect to, as when the
                // cluster is down.
                if (listener_ >= 0) ::close(listener_);
                listener_ = -1;
                ::unlink((folder_ + kSocketName).c_str());
                // Dropping both ends makes clients with an open session lose it at once.
                closePairs();
            } else if (command == Command::Restore && listener_ < 0) {
                ok_ = listen();
            }
            // This is the state perform() waits for; it is set before the return on Stop too, or
            // the destructor would wait forever.
            command_ = Command::None;
            done_.notify_all();
            if (command == Command::Stop) return;
            // The watched list no longer matches the descriptors after a command, so poll starts
            // afresh.
            continue;
        }
        // firstPair is 2 only when the listener is in the list; otherwise entry 1 would be the
        // first pair's client.
        if (firstPair == 2 && watched[1].revents != 0) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int cluster = unixSocketTo(clusterFolder_ + kSocketName, false);
                // With the cluster unreachable, the client is accepted and then sees its
                // connection close.
                if (cluster < 0) {
                    ::close(client);
                } else {
                    pairs_.push_back({client, cluster});
                }
            }
            // A new pair has no entry in watched, so the copying below would index past its end.
            // Data that is ready now is reported again by the next poll.
            continue;
        }
        std::vector<Pair> kept;
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            // With firstPair 2, pair 1 has its client at entry 4 and its cluster side at entry 5.
            const auto& client = watched[firstPair + 2 * i];
            const auto& cluster = watched[firstPair + 2 * i + 1];
            bool alive = true;
            if (client.revents != 0) alive = pump(pairs_[i].client, pairs_[i].cluster);
            // Once one direction has failed, the other is not tried and both ends are closed.
            if (alive && cluster.revents != 0) alive = pump(pairs_[i].cluster, pairs_[i].client);
            if (alive) {
                kept.push_back(pairs_[i]);
            } else {
                ::close(pairs_[i].client);
                ::close(pairs_[i].cluster);
            }
        }
        pairs_ = std::move(kept);
    }
}

}  // namespace orvel::server::test
