/*
 * Decides which address a request counts under when it came through reverse proxies. parse turns
 * the configured list into networks, contains tests an address against them, and clientOf uses
 * that test to walk the forwarded addresses. Addresses pass through toBytes, which gives IPv4 its
 * IPv4-mapped IPv6 form, so one 16-byte comparison serves both families.
 */
#include "TrustedProxies.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace orvel::server {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool TrustedProxies::toBytes(std::string_view text, std::array<unsigned char, 16>& bytes,
                             bool& v4) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return false;
    // Tells how the address was written: a mapped address in IPv6 notation leaves this false, so
    // its prefix is counted out of 128.
    v4 = address.is_v4();
    const auto v6 =
        v4 ? boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4())
           : address.to_v6();
    bytes = v6.to_bytes();
    return true;
}

tl::expected<TrustedProxies, std::string> TrustedProxies::parse(std::string_view list) {
    TrustedProxies proxies;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        const auto end = std::min(list.find_first_of(", \t", pos), list.size());
        const std::string_view entry = list.substr(pos, end - pos);
        // Steps past the separator; after the last entry pos becomes size + 1, which ends the
        // loop.
        pos = end + 1;
        // A comma followed by a space leaves an empty entry between the two.
        if (entry.empty()) continue;
        const auto slash = entry.find('/');
        Network network;
        bool v4 = false;
        if (!toBytes(entry.substr(0, slash), network.bytes, v4)) {
            return tl::make_unexpected("'" + std::string(entry) + "' is not an address");
        }
        network.prefix = 128;
        if (slash != std::string_view::npos) {
            const auto bits = entry.substr(slash + 1);
            int prefix = -1;
            const auto [ptr, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
            const int most = v4 ? 32 : 128;
            // The number must use up the whole text, so "24x" and an empty prefix are refused.
            if (bits.empty() || ec != std::errc() || ptr != bits.data() + bits.size() ||
                prefix < 0 || prefix > most) {
                return tl::make_unexpected("'" + std::string(entry) + "' has a bad prefix length");
            }
            // The mapped form puts 96 fixed bits before the IPv4 address, so /16 becomes 112.
            network.prefix = v4 ? prefix + 96 : prefix;
        }
        proxies.networks_.push_back(network);
    }
    return proxies;
}

bool TrustedProxies::contains(std::string_view address) const {
    if (networks_.empty()) return false;
    std::array<unsigned char, 16> bytes{};
    bool v4 = false;
    if (!toBytes(address, bytes, v4)) return false;
    for (const auto& network : networks_) {
        int bits = network.prefix;
        bool match = true;
        for (std::size_t i = 0; i < 16 && bits > 0 && match; ++i, bits -= 8) {
            // An IPv4 /12 is stored as 108: 13 whole bytes use 104 bits, and the 4 left give the
            // mask 0xF0.
            const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
            match = (bytes[i] & mask) == (network.bytes[i] & mask);
        }
        if (match) return true;
    }
    return false;
}

std::string TrustedProxies::clientOf(const std::string& peer,
                                     const std::vector<std::string>& forwardedFor) const {
    if (!contains(peer)) return peer;
    std::vector<std::string_view> hops;
    for (const auto& value : forwardedFor) {
        std::size_t pos = 0;
        while (pos <= value.size()) {
            const auto end = std::min(value.find(',', pos), value.size());
            // An empty piece is kept as a hop on purpose of the walk below: it does not parse and
            // so ends it.
            hops.push_back(trim(std::string_view(value).substr(pos, end - pos)));
            pos = end + 1;
        }
    }
    std::string client = peer;
    // Proxies append the address they saw, so the nearest hop is last. For "a, b, c" with only c
    // trusted, the walk passes c, returns b and never reads a.
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        std::array<unsigned char, 16> bytes{};
        bool v4 = false;
        if (!toBytes(*hop, bytes, v4)) break;
        client = std::string(*hop);
        // client is set before this test, so when every hop is trusted the farthest one is
        // returned.
        if (!contains(client)) break;
    }
    return client;
}

}  // namespace orvel::server
