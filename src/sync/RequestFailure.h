#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <tl/expected.hpp>

#include <chrono>
#include <variant>

#include "support/OrvelError.h"
#include "support/UrlError.h"

namespace orvel {

// A body that could not be written (a number JSON cannot carry) or an answer that is not the
// expected JSON; nothing of such an exchange is used.
struct CodingError {
    enum class Direction { encoding, decoding };
    Direction direction = Direction::decoding;

    bool operator==(const CodingError&) const = default;
};

// The account turned the request away for now (429 or 503): it is to be sent again after
// `wait`, its "Retry-After" bounded to 1 s–10 min.
struct BusyRefusal {
    static constexpr std::chrono::seconds kShortest{1};
    static constexpr std::chrono::seconds kLongest{600};
    // The wait a "Retry-After" header asks for (seconds or an HTTP date), bounded; an absent or
    // unreadable one asks for kDefault.
    static constexpr std::chrono::seconds kDefault{30};
    static std::chrono::seconds waitOf(const QByteArray& retryAfter, QDateTime now);

    std::chrono::seconds wait{kDefault};

    bool operator==(const BusyRefusal&) const = default;
};

// Why an exchange with the account or report routes failed: the route's own error with its
// user message, the connection, the JSON on either side, or the account being busy.
using RequestFailure = std::variant<OrvelError, UrlErrorCode, CodingError, BusyRefusal>;

// The error side of an expected result, from any of the three kinds.
inline tl::unexpected<RequestFailure> requestFailed(RequestFailure failure) {
    return tl::unexpected<RequestFailure>(std::move(failure));
}

// The text the user sees for the failure (and that callers store as a last error).
QString describe(const RequestFailure& failure);

}  // namespace orvel
