#pragma once

#include <string>
#include <string_view>

namespace orvel::server {

// The network a client address stands for when counting what clients do: an IPv4 address as
// it is, an IPv6 address as its /64 (one subscriber usually holds a whole /64), an IPv4 address
// mapped into IPv6 as the IPv4 address. Text that is no address is kept as it is.
class ClientNetwork {
  public:
    static std::string of(std::string_view address);
};

}  // namespace orvel::server
