/*
 * A single thread accepts a client, serves its whole session and only then takes the next one, so
 * sessions never overlap. Finished mails pass to the test through mails_ under the mutex, while
 * the refuse and stop switches are atomics that the serving thread reads as it goes.
 */
#include "FakeSmtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvel::server::test {

namespace {

void reply(int fd, const std::string& line) {
    const std::string text = line + "\r\n";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// The next CRLF-terminated line; false when the peer went away.
bool readLine(int fd, std::string& buffer, std::string& line) {
    for (;;) {
        // One recv may bring several lines or part of one, so what follows the first CRLF stays in
        // the buffer for the next call.
        const auto end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        pollfd waiting{fd, POLLIN, 0};
        // Ten seconds of silence count as a lost peer, which keeps a stalled client from blocking
        // the thread for good.
        if (::poll(&waiting, 1, 10000) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, std::size_t(n));
    }
}

std::string between(const std::string& line, char open, char close) {
    // "RCPT TO:<bob>" with '<' and '>' gives "bob"; a missing bracket gives an empty string.
    const auto a = line.find(open);
    const auto b = line.find(close, a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return {};
    return line.substr(a + 1, b - a - 1);
}

}  // namespace

FakeSmtp::FakeSmtp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and getsockname reads it back for url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("fake SMTP cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            // Waking every 100 ms lets the loop see stopping_ while nobody connects.
            if (::poll(&waiting, 1, 100) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    });
}

FakeSmtp::~FakeSmtp() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::vector<FakeSmtp::Mail> FakeSmtp::mails() {
    const std::lock_guard lock(mutex_);
    return mails_;
}

void FakeSmtp::serve(int client) {
    std::string buffer;
    std::string line;
    Mail mail;
    reply(client, "220 fake.smtp ESMTP");
    while (readLine(client, buffer, line)) {
        // Four letters are enough to tell the commands apart; STARTTLS and AUTH fall through to
        // the 502.
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO" || verb == "HELO") {
            reply(client, "250 fake.smtp");
        } else if (verb == "MAIL") {
            // A new envelope drops what an earlier mail on this connection left behind.
            mail = Mail{between(line, '<', '>'), {}, {}};
            reply(client, "250 ok");
        } else if (verb == "RCPT") {
            // Noted even when refused, and a later RCPT replaces an earlier one.
            mail.to = between(line, '<', '>');
            reply(client, refuse_ ? "550 no such user" : "250 ok");
        } else if (verb == "DATA") {
            reply(client, "354 go on");
            while (readLine(client, buffer, line) && line != ".") mail.data += line + "\r\n";
            {
                // Stored before the reply, so a client that has seen "250 queued" can count on
                // mails() holding its message.
                const std::lock_guard lock(mutex_);
                mails_.push_back(mail);
            }
            reply(client, "250 queued");
        } else if (verb == "QUIT") {
            reply(client, "221 bye");
            return;
        } else {
            reply(client, "502 not here");
        }
    }
}

}  // namespace orvel::server::test
