#pragma once

namespace orvel {

// Secure input was on at a point where something derived from a recording would have left the
// process; nothing was sent. The dictation session turns it into its secure-input refusal.
struct BlockedBySecureInput {
    bool operator==(const BlockedBySecureInput&) const = default;
};

}  // namespace orvel
