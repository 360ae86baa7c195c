/*
 * Speaks HTTP over a bare socket: bytes go out as given, and what arrives collects in one buffer
 * from which the readers cut a head or a whole answer. Bytes beyond the cut stay for the next
 * call, so answers that arrive together come out one by one. A failed connect leaves the
 * descriptor at -1, on which sending and receiving fail without a system call.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <regex>
#include <utility>

namespace orvel::server::test {

RawConnection::RawConnection(int port, int receiveTimeoutSeconds) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    // Bounds each recv, not a whole answer: a peer that keeps sending a little holds a reader for
    // longer.
    timeval timeout{receiveTimeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
    // A short write counts as failure. MSG_NOSIGNAL makes a write to a closed peer return an error
    // instead of raising SIGPIPE.
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

std::string RawConnection::readResponse() {
    static const std::regex lengthHeader(R"(\r\ncontent-length:\s*(\d+)\r\n)", std::regex::icase);
    for (;;) {
        const auto headerEnd = received_.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::smatch match;
            // Keeps the line break after the last header, which the pattern needs when
            // Content-Length comes last.
            const std::string head = received_.substr(0, headerEnd + 2);
            if (std::regex_search(head, match, lengthHeader)) {
                // A head ending at 40 with a length of 5 gives 40 + 4 + 5 = 49 bytes.
                const std::size_t total = headerEnd + 4 + std::stoul(match[1].str());
                if (received_.size() >= total) {
                    std::string response = received_.substr(0, total);
                    received_.erase(0, total);
                    return response;
                }
            }
        }
        if (!receiveSome()) return std::exchange(received_, {});
    }
}

std::string RawConnection::readHead() {
    for (;;) {
        const auto headerEnd = received_.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::string head = received_.substr(0, headerEnd + 4);
            received_.erase(0, headerEnd + 4);
            return head;
        }
        // Unlike in readResponse, an unfinished head stays in the buffer.
        if (!receiveSome()) return {};
    }
}

bool RawConnection::receiveSome() {
    char buffer[4096];
    const ssize_t got = fd_ >= 0 ? ::recv(fd_, buffer, sizeof buffer, 0) : -1;
    if (got <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::string bodyOf(const std::string& response) {
    const auto headerEnd = response.find("\r\n\r\n");
    return headerEnd == std::string::npos ? std::string() : response.substr(headerEnd + 4);
}

}  // namespace orvel::server::test
