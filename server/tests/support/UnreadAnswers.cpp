/*
 * Sends requests over loopback connections and reads just 12 bytes of each answer, keeping every
 * opened descriptor until destruction.
 */
#include "UnreadAnswers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "LoopbackSocket.h"

namespace orvel::server::test {

UnreadAnswers::~UnreadAnswers() {
    for (const int fd : fds_) ::close(fd);
}

int UnreadAnswers::ask(const std::string& source, const std::string& request) {
    const int fd = LoopbackSocket::connectSmall(port_, source);
    if (fd < 0) return 0;
    // Stored before sending, so a failed request's descriptor is closed too.
    fds_.push_back(fd);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        return 0;
    }
    // "HTTP/1.1 200"
    char head[13] = {};
    if (::recv(fd, head, 12, MSG_WAITALL) != 12) return 0;
    // Skips the nine characters of "HTTP/1.1 "; the zeroed 13th byte ends the string.
    return std::atoi(head + 9);
}

}  // namespace orvel::server::test
