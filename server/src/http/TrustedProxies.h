#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace orvel::server {

// The reverse proxies whose X-Forwarded-For the server believes (ORVEL_TRUSTED_PROXIES), so that
// limits keyed on the client address key on the real client behind them. Nobody else's header
// counts: a client could name any address in it.
class TrustedProxies {
  public:
    // A list of addresses and networks ("10.0.0.1, 192.168.0.0/16, ::1") separated by commas or
    // spaces; an empty list trusts nobody. The error names the entry at fault.
    static tl::expected<TrustedProxies, std::string> parse(std::string_view list);

    bool empty() const { return networks_.empty(); }
    bool contains(std::string_view address) const;

    // The client's address: the peer's, unless the peer is a trusted proxy; then the nearest
    // address in X-Forwarded-For (the header values in order) that is not a trusted proxy. A
    // malformed entry ends the walk at the last address known good.
    std::string clientOf(const std::string& peer,
                         const std::vector<std::string>& forwardedFor) const;

  private:
    struct Network {
        std::array<unsigned char, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
        int prefix = 128;
    };
    static bool toBytes(std::string_view text, std::array<unsigned char, 16>& bytes, bool& v4);
    std::vector<Network> networks_;
};

}  // namespace orvel::server
