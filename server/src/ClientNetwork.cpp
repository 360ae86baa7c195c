/*
 * Reduces an address text to the key its client is counted under; inet_pton decides which form
 * applies, and plain IPv4 text fails that parse just as a non-address does, so both come back
 * unchanged.
 */
#include "ClientNetwork.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace orvel::server {

std::string ClientNetwork::of(std::string_view address) {
    const std::string text(address);
    std::array<unsigned char, 16> bytes{};
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return text;
    static constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0,    0,
                                                           0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(kMapped.begin(), kMapped.end(), bytes.begin())) {
        char v4[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, bytes.data() + 12, v4, sizeof v4) != nullptr) return v4;
    }
    char prefix[48];
    // Each byte prints as two digits, so a group keeps its leading zeros: 24 characters in all,
    // which fits the buffer.
    std::snprintf(prefix, sizeof prefix, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    return prefix;
}

}  // namespace orvel::server
