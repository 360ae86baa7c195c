#pragma once

#include <string>

namespace orvel::server::test {

// A plain loopback TCP connection for requests no HTTP client will send (half bodies, lying
// lengths, chunked uploads) and for reading answers byte for byte.
class RawConnection {
  public:
    explicit RawConnection(int port, int receiveTimeoutSeconds = 10);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isConnected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);

    // One answer whose body has a Content-Length; otherwise whatever arrived before the peer
    // closed or the receive timed out ("" when nothing did).
    std::string readResponse();
    // The next head alone (an interim "100 Continue" has no body); "" when none came.
    std::string readHead();

  private:
    bool receiveSome();

    int fd_ = -1;
    std::string received_;
};

// The body of an answer read by readResponse.
std::string bodyOf(const std::string& response);

}  // namespace orvel::server::test
