#pragma once

#include <string>
#include <utility>

namespace orvel::server {

// Why an operation of the server did not succeed, returned as the error of a tl::expected. The
// message names the operation and its reason, never a stored or client-supplied value, so it may
// be logged.
struct Failure {
    enum class Kind {
        Error,          // the operation failed; trying again later may help
        QuotaExceeded,  // a storage quota would be exceeded; nothing was changed
        SessionEnded,   // the session that authorised a write no longer exists; nothing changed
        UnknownRecord,  // the write names a record the account does not hold; nothing changed
        // The database cannot be reached; the store logs when that starts and ends, so the
        // callers need not log each failure.
        Unavailable,
    };
    Kind kind = Kind::Error;
    std::string message;

    static Failure error(std::string message) { return {Kind::Error, std::move(message)}; }
};

}  // namespace orvel::server
