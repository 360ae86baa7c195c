/*
 * One background thread opens perHolder sockets for each holder, writes a single request on each
 * and leaves the answer unread. It then wakes every 50 ms to replace the sockets that have grown
 * too old. No other thread touches the slots, so just the stop flag and the sent count are atomic.
 */
#include "AnswerHolders.h"

#include <sys/socket.h>
#include <unistd.h>

#include "LoopbackSocket.h"

namespace orvel::server::test {

std::string AnswerHolders::request(const std::string& method, const std::string& path,
                                   const std::string& session, const std::string& body) {
    std::string text =
        method + " " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + session + "\r\n";
    if (!body.empty()) {
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
    }
    return text + "\r\n" + body;
}

// thread_ is the last member, so all that run() reads is set before the thread starts.
AnswerHolders::AnswerHolders(int port, std::vector<Holder> holders, int perHolder,
                             std::chrono::milliseconds reopenAfter)
    : port_(port),
      holders_(std::move(holders)),
      perHolder_(perHolder),
      reopenAfter_(reopenAfter),
      thread_([this] { run(); }) {}

AnswerHolders::~AnswerHolders() {
    stop_ = true;
    thread_.join();
}

void AnswerHolders::open(Slot& slot) {
    if (slot.fd >= 0) ::close(slot.fd);
    // Stamped before the connect, so a failed attempt also waits a full reopenAfter_ before the
    // next one.
    slot.opened = Clock::now();
    slot.fd = LoopbackSocket::connectSmall(port_, holders_[slot.holder].source);
    if (slot.fd < 0) return;
    const std::string& request = holders_[slot.holder].request;
    // A request counts once the kernel has taken it whole in one send.
    if (::send(slot.fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        ++sent_;
    }
}

void AnswerHolders::run() {
    // The holders take turns, so that all of them hold some early on.
    std::vector<Slot> slots;
    // Two holders with perHolder 3 give the order 0, 1, 0, 1, 0, 1.
    for (int i = 0; i < perHolder_; ++i) {
        for (std::size_t holder = 0; holder < holders_.size(); ++holder) {
            slots.push_back(Slot{holder, -1, {}});
        }
    }
    for (Slot& slot : slots) {
        if (stop_) break;
        open(slot);
    }
    while (!stop_) {
        const auto now = Clock::now();
        for (Slot& slot : slots) {
            if (stop_) break;
            // With a reopenAfter_ of zero each slot is opened once and then left alone.
            if (reopenAfter_.count() > 0 && now - slot.opened >= reopenAfter_) open(slot);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const Slot& slot : slots) {
        if (slot.fd >= 0) ::close(slot.fd);
    }
}

}  // namespace orvel::server::test
