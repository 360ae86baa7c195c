#pragma once

#include <string>

namespace orvel::server::test {

// Blocking TCP connections to the server on 127.0.0.1, for tests that hold sockets open
// themselves. Each answers the descriptor, or -1 on failure; the caller closes it.
class LoopbackSocket {
  public:
    // From `source`: another loopback address stands for another client.
    static int connectFrom(const std::string& source, int port);
    // With a small receive buffer, so that an answer left unread stays with the server; reads
    // time out after 30 s. From `source` when one is given.
    static int connectSmall(int port, const std::string& source = {});
};

}  // namespace orvel::server::test
