/*
 * Matches header names without regard to case, decodes query parameters when asked for, and turns
 * a client address into the key it is limited under. Headers are plain lists of pairs scanned in
 * order, so the lookups and setHeader all compare through headerNameEquals. The query stays raw
 * until queryParameter splits it, and decoding comes after the split, so an encoded & or = stays
 * inside its key or value.
 */
#include "HttpMessage.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace orvel::server {

bool headerNameEquals(std::string_view a, std::string_view b) {
    // The size test must come first: std::equal gets no end for b and would read past a shorter
    // one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   // Folds A to Z by hand, so the result does not depend on the process locale.
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string clientNetwork(std::string_view address) {
    boost::system::error_code ec;
    const auto parsed = boost::asio::ip::make_address(std::string(address), ec);
    if (ec) return std::string(address);
    if (parsed.is_v4()) return parsed.to_string();
    auto bytes = parsed.to_v6().to_bytes();
    // An IPv4-mapped address gives the same key as its plain IPv4 form. Cut to a /64 instead, all
    // mapped clients would share one key, since their first 8 bytes are zero.
    if (parsed.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6())
            .to_string();
    }
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (headerNameEquals(key, name)) return value;
    }
    return {};
}

std::size_t HttpRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const auto& h) { return headerNameEquals(h.first, name); }));
}

void HttpResponse::setHeader(std::string name, std::string value) {
    for (auto& header : headers) {
        // The first match keeps its place and the spelling of its name; only the value changes.
        if (headerNameEquals(header.first, name)) {
            header.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (headerNameEquals(key, name)) return value;
    }
    return {};
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2
            // refuses it.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> HttpRequest::queryParameter(std::string_view name) const {
    std::optional<std::string> found;
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const auto eq = pair.find('=');
        auto key = percentDecoded(pair.substr(0, eq));
        // A key that cannot be decoded is skipped as some other parameter, while a bad value under
        // the wanted key fails the lookup below.
        if (!key || *key != name) continue;
        // "a=1&a=2" gives nullopt for a, so no caller has to choose between two values.
        if (found) return std::nullopt;
        found =
            percentDecoded(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!found) return std::nullopt;
    }
    return found;
}

}  // namespace orvel::server
