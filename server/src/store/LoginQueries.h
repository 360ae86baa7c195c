#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "AccountRecords.h"
#include "Failure.h"
#include "SqlSession.h"

namespace orvel::server {

// Sign-in codes: issuing, withdrawing and redeeming them, with the bounds on guessing. The same
// SQL on SQLite and PostgreSQL; each call is one transaction on the session it is given.
class LoginQueries {
  public:
    // Wrong codes are counted in the store's rate windows, in steps of this fraction of each
    // window, so that a window slides: a wrong code counts for the window's length, less at
    // most one step.
    static constexpr int kStepsPerWindow = 12;

    // The upgrade that moves the installations' wrong codes into the sliding rate windows.
    static const char* const kSlidingGuessesUpgrade;

    // Records a new code for the address unless policy.maxMails were sent in the mail window;
    // false when throttled (nothing is recorded then).
    static tl::expected<bool, Failure> issueLoginCode(SqlSession& db, std::string_view email,
                                                      std::string_view codeHash, double now,
                                                      const LoginPolicy& policy);
    // Forgets a code whose mail could not be sent, so that it neither works nor counts.
    static tl::expected<void, Failure> withdrawLoginCode(SqlSession& db, std::string_view codeHash);

    // Redeems a code for an installation: on success the account (created on its first sign-in,
    // with `newAccountId`), a session with `sessionHash` and the installation's binding to the
    // account. A null `codeHash` is a code that cannot exist. A wrong code counts for the
    // installation, the client `network` and all clients. Refused without looking the code up:
    // an installation or network past its own bound, and, while all clients together are past
    // theirs, any network with a wrong code in the window; a network with a clean record is
    // always served.
    static tl::expected<RedeemOutcome, Failure> redeemLoginCode(
        SqlSession& db, const std::optional<std::string>& codeHash, std::string_view installId,
        std::string_view network, std::string_view sessionHash, std::string_view newAccountId,
        double now, const LoginPolicy& policy);
};

}  // namespace orvel::server
