/*
 * Looks up and sets HTTP headers by name without regard to case. Headers are kept as a list of
 * pairs in which a name may repeat; lookups return the first match, and headerCount shows whether
 * there are more.
 */
#include "HttpMessage.h"

#include <algorithm>

namespace orvel::server {

// Folds only A to Z and ignores the locale; other bytes must match exactly. The size test comes
// first because std::equal reads b for the whole length of a.
bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (headerNameEquals(key, name)) return value;
    }
    // An absent header and one with an empty value look the same here; headerCount tells them
    // apart.
    return {};
}

std::size_t HttpRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const auto& h) { return headerNameEquals(h.first, name); }));
}

void HttpResponse::setHeader(std::string name, std::string value) {
    for (auto& header : headers) {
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

}  // namespace orvel::server
