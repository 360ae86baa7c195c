#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::server {

struct Account {
    std::string id;  // ours: 32 hex digits, also the name of the account's audio folder
    std::string email;
};

// How a sign-in code was received.
struct RedeemOutcome {
    enum class Kind {
        Redeemed,
        Unknown,
        Expired,
        AlreadyUsed,
        TooManyAttempts,  // this installation or this client network guessed too often
        // All clients together are past their wrong codes, and this network guessed wrong
        // within the window.
        GuessingSpent,
    };
    Kind kind = Kind::Unknown;
    Account account;        // when Redeemed
    double retryAfter = 0;  // when refused: seconds until the bound that refused holds no more
};

// How long a sign-in code is good after it was sent, in seconds; the mail and the application
// both tell the user this figure in minutes.
inline constexpr int kLoginCodeLifetime = 15 * 60;

// What the store needs of sign-in codes; times in seconds.
struct LoginPolicy {
    double codeLifetime = kLoginCodeLifetime;
    double mailWindow = 900;  // at most maxMails codes per address in this window
    // An expired code is kept this long after it expired, so that presenting it is told as
    // expired rather than as a wrong code that counts towards a lockout.
    double expiredCodeKept = 3600;
    int maxMails = 3;
    // Wrong codes are counted in sliding windows. From one installation: at most maxWrongCodes
    // within installGuessWindow.
    int maxWrongCodes = 5;
    double installGuessWindow = 600;
    // A redemption names only the code, so guessing is also bounded per client network and for
    // all clients together, within guessWindow. Past the total, only networks with a wrong code
    // in the window are refused, once they are past a user's slips.
    int wrongCodesPerNetwork = 30;
    int wrongCodesInTotal = 1000;
    int slipsWhileGuessingSpent = 3;
    double guessWindow = 3600;
    double sessionIdleLifetime = 90 * 86400.0;  // a session unused this long has ended

    // How long after it was sent a code is kept: for the mail throttle and until it has been
    // expired for expiredCodeKept.
    double codeRetention() const {
        return mailWindow > codeLifetime + expiredCodeKept ? mailWindow
                                                           : codeLifetime + expiredCodeKept;
    }
};

// What one account may keep on the server.
struct AccountQuotas {
    std::int64_t audioBytes = std::int64_t{1} << 30;
    std::int64_t historyRecords = 200'000;
    std::int64_t lexiconEntries = 20'000;  // terms and aliases together
    // A history page never splits the records of one updatedAt, so a page's worth at most.
    std::int64_t recordsPerUpdatedAt = 40;
};

// How a history push ended when nothing failed.
enum class HistoryMerge {
    Merged,
    CrowdedUpdatedAt,  // it would put too many records on one updatedAt; nothing changed
};

// One history record: its keys, and the whole record as the JSON text that pulls give back.
struct HistoryRecord {
    std::string cloudId;
    double updatedAt = 0;
    std::string json;       // without hasAudio, which the server answers itself
    bool hasAudio = false;  // on pulls
};

struct LexiconTerm {
    std::string term;
    std::string script;
    std::string source;
    bool approved = false;
    bool isProtected = false;
    double score = 0;
    double updatedAt = 0;
    bool deleted = false;
};

struct LexiconAlias {
    std::string wrong;
    std::string right;
    bool approved = false;
    std::int64_t hits = 0;
    double updatedAt = 0;
    bool deleted = false;
};

struct Lexicon {
    std::vector<LexiconTerm> terms;
    std::vector<LexiconAlias> aliases;
};

}  // namespace orvel::server
