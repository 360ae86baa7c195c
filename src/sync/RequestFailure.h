#pragma once

#include <QString>

#include <tl/expected.hpp>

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

// Why an exchange with the account or report routes failed: the route's own error with its
// user message, the connection, or the JSON on either side.
using RequestFailure = std::variant<OrvelError, UrlErrorCode, CodingError>;

// The error side of an expected result, from any of the three kinds.
inline tl::unexpected<RequestFailure> requestFailed(RequestFailure failure) {
    return tl::unexpected<RequestFailure>(std::move(failure));
}

// The text the user sees for the failure (and that callers store as a last error).
QString describe(const RequestFailure& failure);

}  // namespace orvel
