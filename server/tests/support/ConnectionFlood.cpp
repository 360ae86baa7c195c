/*
 * The constructor connects the slots itself, then one thread waits on epoll and reconnects those
 * the server has closed. A slot's index ties it together: it selects the source address, the place
 * in fds_ and the value the epoll event brings back. fds_ needs no lock, because the constructor
 * is done with it before the thread starts and the destructor joins before closing.
 */
#include "ConnectionFlood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvel::server::test {

std::string ConnectionFlood::addressOf(int n) {
    return "127.77." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1);
}

ConnectionFlood::ConnectionFlood(int port, int addresses, int perAddress, int firstAddress,
                                 double connectsPerSecond)
    : port_(port),
      perAddress_(perAddress),
      firstAddress_(firstAddress),
      connectsPerSecond_(connectsPerSecond),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    fds_.assign(std::size_t(addresses) * std::size_t(perAddress), -1);
    for (std::size_t i = 0; i < fds_.size(); ++i) open(i);
    thread_ = std::thread([this] { run(); });
}

ConnectionFlood::~ConnectionFlood() {
    stop_ = true;
    thread_.join();
    for (const int fd : fds_) {
        if (fd >= 0) ::close(fd);
    }
    ::close(epoll_);
}

bool ConnectionFlood::open(std::size_t i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The port is chosen at connect, so that thousands of connections from one address never
    // run out of ports to bind.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // With perAddress_ 3, slots 0 to 2 share the first address and slots 3 to 5 the next.
    const std::string source = addressOf(firstAddress_ + int(i) / perAddress_);
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port_));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connect still in progress counts as opened. If it fails later, epoll reports the error and
    // run() treats the slot as closed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = i;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    fds_[i] = fd;
    return true;
}

void ConnectionFlood::run() {
    std::vector<epoll_event> events(1024);
    std::vector<std::size_t> closed;
    const auto start = std::chrono::steady_clock::now();
    while (!stop_) {
        // The 10 ms limit lets the loop notice stop_ and retry waiting slots when no event comes.
        const int ready = ::epoll_wait(epoll_, events.data(), int(events.size()), 10);
        for (int e = 0; e < ready; ++e) {
            const std::size_t i = events[std::size_t(e)].data.u64;
            if (fds_[i] < 0) continue;
            ::close(fds_[i]);  // also takes it out of the epoll set
            fds_[i] = -1;
            closed.push_back(i);
        }
        // Reopened at once, or as fast as the pace allows; one that cannot be opened now is
        // tried again on the next turn.
        std::vector<std::size_t> again;
        std::size_t allowed = closed.size();
        if (connectsPerSecond_ > 0) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // At 50 a second, 2 s after the start 100 are due; with 90 already reopened, this turn
            // may open 10.
            const auto due = std::size_t(elapsed * connectsPerSecond_);
            allowed = due > reopened_ ? due - reopened_ : 0;
        }
        for (const std::size_t i : closed) {
            // A failed open uses up none of the allowance, so another slot can have it.
            if (allowed > 0 && open(i)) {
                --allowed;
                ++reopened_;
            } else {
                again.push_back(i);
            }
        }
        closed.swap(again);
    }
}

}  // namespace orvel::server::test
