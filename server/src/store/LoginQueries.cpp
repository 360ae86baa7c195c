/*
 * Keeps sign-in codes, limits how often they are mailed and guessed, and turns a valid code into
 * an account and a session. A code is a login_codes row that also serves as the record of its
 * mail, so issuing counts the same rows that redeeming looks up. Redeeming checks the guess
 * counters first, looks up the code next and writes the sign-in last, all under one lock. The
 * counters live in rate_windows, in short steps that drop out one by one as the window slides.
 */
#include "LoginQueries.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace orvel::server {

// Drops the table without copying its rows. IF EXISTS lets the script run on a store that has no
// such table.
const char* const LoginQueries::kSlidingGuessesUpgrade = R"sql(
DROP TABLE IF EXISTS login_failures;
)sql";

namespace {

// The wrong codes of one key (an installation, a network, all clients) in a window of `period`
// seconds that ends now.
struct GuessTally {
    std::int64_t hits = 0;
};

// Counts the hits of one key over a sliding window. The time is fixed at construction, so tally,
// add and untilBelow agree on which steps count within one redemption. The counter keeps no totals
// of its own: each call goes to the database, and the result holds only while no one else writes,
// which the caller's lock provides.
class GuessCounter {
  public:
    GuessCounter(std::string key, double period, double now)
        : key_(std::move(key)),
          period_(period),
          now_(now),
          step_(period / LoginQueries::kStepsPerWindow) {}

    // Steps that began after now - period: a wrong code is counted for the window's length, less
    // at most one step, and never longer.
    tl::expected<GuessTally, Failure> tally(SqlSession& db) const {
        // SUM over no rows is NULL, and COALESCE makes that 0 for a key without wrong codes.
        auto rows = db.query(
            "SELECT COALESCE(SUM(hits), 0) FROM rate_windows "
            "WHERE rate_key = ?1 AND window_start > ?2",
            {sqlString(key_), now_ - period_});
        if (!rows) return tl::make_unexpected(rows.error());
        GuessTally tally;
        if (rows->empty()) return tally;
        tally.hits = sqlInt(rows->front()[0]);
        return tally;
    }

    // One more wrong code in the current step; its row is pruned once it no longer counts.
    tl::expected<void, Failure> add(SqlSession& db) const {
        // Rounds down to the start of the step. With a period of 3600 the step is 300, so a wrong
        // code at 7450 goes to the row that starts at 7200 and ends at 10800. It stops counting at
        // 10800, after 3350 seconds.
        const double start = std::floor(now_ / step_) * step_;
        return sqlRun(db,
                      "INSERT INTO rate_windows(rate_key, window_start, window_end, hits) "
                      "VALUES(?1, ?2, ?3, 1) ON CONFLICT(rate_key, window_start) DO UPDATE SET "
                      "hits = rate_windows.hits + 1",
                      {sqlString(key_), start, start + period_});
    }

    // Removes all steps of the key at once, so its next tally is 0.
    tl::expected<void, Failure> forget(SqlSession& db) const {
        return sqlRun(db, "DELETE FROM rate_windows WHERE rate_key = ?1", {sqlString(key_)});
    }

    // Seconds until fewer than `limit` wrong codes count: the steps drop out oldest first.
    tl::expected<double, Failure> untilBelow(SqlSession& db, std::int64_t limit) const {
        auto rows = db.query(
            "SELECT window_start, hits FROM rate_windows WHERE rate_key = ?1 AND window_start > ?2 "
            "ORDER BY window_start",
            {sqlString(key_), now_ - period_});
        if (!rows) return tl::make_unexpected(rows.error());
        std::int64_t counted = 0;
        // The total is needed first, because the steps are then taken off from the oldest on. With
        // a limit of 5 and steps of 3, 2 and 1 hits, the total is 6, and dropping the first leaves
        // 3. The wait therefore ends when that first step leaves the window.
        for (const auto& row : *rows) counted += sqlInt(row[1]);
        for (const auto& row : *rows) {
            if (counted < limit) break;
            counted -= sqlInt(row[1]);
            // For a step that began at 7200, a period of 3600 and a current time of 9000, this
            // gives 1800 seconds. The answer is at least one second, also when the count is
            // already below the limit.
            if (counted < limit) return std::max(1.0, sqlDouble(row[0]) + period_ - now_);
        }
        return 1.0;
    }

  private:
    std::string key_;
    double period_;
    double now_;
    double step_;
};

}  // namespace

tl::expected<bool, Failure> LoginQueries::issueLoginCode(SqlSession& db, std::string_view email,
                                                         std::string_view codeHash, double now,
                                                         const LoginPolicy& policy) {
    return inSqlTransaction(db, [&]() -> tl::expected<bool, Failure> {
        // Locks per address, so that two requests for the same one cannot both see room for a last
        // mail, while other addresses go on undisturbed.
        if (auto locked = db.lockKey("login-mail:" + std::string(email)); !locked) {
            return tl::make_unexpected(locked.error());
        }
        // Pruning reaches back by codeRetention() and the count below by mailWindow. The count is
        // complete only while the retention is at least as long as the mail window, since a pruned
        // row can no longer be counted.
        const double windowStart = now - policy.codeRetention();
        if (auto pruned = sqlRun(db, "DELETE FROM login_codes WHERE email = ?1 AND sent_at <= ?2",
                                 {sqlString(email), windowStart});
            !pruned) {
            return tl::make_unexpected(pruned.error());
        }
        auto sent = db.query("SELECT COUNT(*) FROM login_codes WHERE email = ?1 AND sent_at > ?2",
                             {sqlString(email), now - policy.mailWindow});
        if (!sent) return tl::make_unexpected(sent.error());
        // With maxMails at 3, the third code in the window is still recorded and the fourth
        // request gets false.
        if (!sent->empty() && sqlInt(sent->front()[0]) >= policy.maxMails) return false;
        if (auto added =
                sqlRun(db,
                       "INSERT INTO login_codes(code_sha256, email, sent_at, expires_at) "
                       "VALUES(?1, ?2, ?3, ?4)",
                       {sqlString(codeHash), sqlString(email), now, now + policy.codeLifetime});
            !added) {
            return tl::make_unexpected(added.error());
        }
        return true;
    });
}

// Deleting the one row undoes both of its uses, as a code to look up and as a mail in the count. A
// hash that matches nothing is no error.
tl::expected<void, Failure> LoginQueries::withdrawLoginCode(SqlSession& db,
                                                            std::string_view codeHash) {
    return sqlRun(db, "DELETE FROM login_codes WHERE code_sha256 = ?1", {sqlString(codeHash)});
}

tl::expected<RedeemOutcome, Failure> LoginQueries::redeemLoginCode(
    SqlSession& db, const std::optional<std::string>& codeHash, std::string_view installId,
    std::string_view network, std::string_view sessionHash, std::string_view newAccountId,
    double now, const LoginPolicy& policy) {
    using Kind = RedeemOutcome::Kind;
    // The prefixes keep the three counters apart in the shared table. The installation has a
    // window length of its own; the network and the total share one.
    const GuessCounter byInstall("wrong-code-install:" + std::string(installId),
                                 policy.installGuessWindow, now);
    const GuessCounter byNetwork("wrong-code-net:" + std::string(network), policy.guessWindow, now);
    const GuessCounter byAll("wrong-code-all", policy.guessWindow, now);
    return inSqlTransaction(db, [&]() -> tl::expected<RedeemOutcome, Failure> {
        // One redemption at a time across processes, so that no two read the same counts.
        if (auto locked = db.lockKey("login-redeem"); !locked) {
            return tl::make_unexpected(locked.error());
        }
        // A step whose window_end has passed began at least a full period ago, so tally already
        // ignores it and pruning changes no count. Used and expired codes stay until the retention
        // ends, so that they can be told from unknown ones; after that they count as wrong
        // guesses.
        for (const auto& [sql, limit] : std::vector<std::pair<const char*, double>>{
                 {"DELETE FROM rate_windows WHERE window_end <= ?1", now},
                 {"DELETE FROM login_codes WHERE sent_at <= ?1", now - policy.codeRetention()},
             }) {
            if (auto pruned = sqlRun(db, sql, {limit}); !pruned) {
                return tl::make_unexpected(pruned.error());
            }
        }
        auto fromInstall = byInstall.tally(db);
        if (!fromInstall) return tl::make_unexpected(fromInstall.error());
        auto fromNetwork = byNetwork.tally(db);
        if (!fromNetwork) return tl::make_unexpected(fromNetwork.error());
        // Refused for as long as the longer of the two bounds that are past holds.
        if (fromInstall->hits >= policy.maxWrongCodes ||
            fromNetwork->hits >= policy.wrongCodesPerNetwork) {
            double wait = 0;
            for (const auto& [counter, tally, limit] :
                 {std::tuple{&byInstall, *fromInstall, std::int64_t(policy.maxWrongCodes)},
                  std::tuple{&byNetwork, *fromNetwork,
                             std::int64_t(policy.wrongCodesPerNetwork)}}) {
                // Either bound may be the one that was reached, so the other is skipped here. If
                // the installation is free again in 600 seconds and the network in 200, the answer
                // is 600.
                if (tally.hits < limit) continue;
                auto until = counter->untilBelow(db, limit);
                if (!until) return tl::make_unexpected(until.error());
                wait = std::max(wait, *until);
            }
            return RedeemOutcome{Kind::TooManyAttempts, {}, wait};
        }
        // A wrong guess cannot be charged to the code it aimed at, so a spent budget for all
        // clients must not stop everyone: it stops the networks that guessed wrong more than a
        // user's slips, and each fresh network gets a few guesses.
        if (fromNetwork->hits > policy.slipsWhileGuessingSpent) {
            auto fromAll = byAll.tally(db);
            if (!fromAll) return tl::make_unexpected(fromAll.error());
            if (fromAll->hits >= policy.wrongCodesInTotal) {
                // The limit is one above the allowed slips because untilBelow waits for fewer than
                // its limit: below 3 means 2 or less, which passes the check above again.
                auto until = byNetwork.untilBelow(db, policy.slipsWhileGuessingSpent + 1);
                if (!until) return tl::make_unexpected(until.error());
                return RedeemOutcome{Kind::GuessingSpent, {}, *until};
            }
        }

        std::vector<SqlRow> code;
        // Without a hash the lookup is skipped and `code` stays empty, so the attempt is charged
        // below like any wrong code.
        if (codeHash) {
            auto found = db.query(
                "SELECT email, expires_at, used_at FROM login_codes WHERE code_sha256 = ?1",
                {sqlString(*codeHash)});
            if (!found) return tl::make_unexpected(found.error());
            code = std::move(*found);
        }
        if (code.empty()) {
            for (const GuessCounter* counter : {&byInstall, &byNetwork, &byAll}) {
                if (auto added = counter->add(db); !added) {
                    return tl::make_unexpected(added.error());
                }
            }
            return RedeemOutcome{Kind::Unknown, {}, 0};
        }
        // A code that was found is not a guess, so neither of these two answers adds to a counter.
        // The used check comes first: a code that is both used and expired is reported as used. A
        // code is already expired at the very second of expires_at.
        if (!sqlIsNull(code.front()[2])) return RedeemOutcome{Kind::AlreadyUsed, {}, 0};
        if (sqlDouble(code.front()[1]) <= now) return RedeemOutcome{Kind::Expired, {}, 0};
        // From here on codeHash holds a value, because `code` is filled only when it does.
        const std::string email = sqlText(code.front()[0]);

        // Only one redemption can mark the code; a concurrent one finds it used.
        auto marked = db.query(
            "UPDATE login_codes SET used_at = ?2 WHERE code_sha256 = ?1 AND used_at IS NULL "
            "RETURNING email",
            {sqlString(*codeHash), now});
        if (!marked) return tl::make_unexpected(marked.error());
        if (marked->empty()) return RedeemOutcome{Kind::AlreadyUsed, {}, 0};

        // An existing account for the address is left as it is and newAccountId goes unused. The
        // SELECT that follows therefore fetches the id that really belongs to the address, new or
        // old.
        if (auto created = sqlRun(db,
                                  "INSERT INTO accounts(account_id, email, created_at) "
                                  "VALUES(?1, ?2, ?3) ON CONFLICT(email) DO NOTHING",
                                  {sqlString(newAccountId), sqlString(email), now});
            !created) {
            return tl::make_unexpected(created.error());
        }
        auto account =
            db.query("SELECT account_id FROM accounts WHERE email = ?1", {sqlString(email)});
        if (!account) return tl::make_unexpected(account.error());
        if (account->empty()) return tl::make_unexpected(Failure::error("account row missing"));
        const std::string accountId = sqlText(account->front()[0]);
        // The new session is stamped with the current time, so the idle cleanup after it passes it
        // over. An installation has one binding, and signing in to another account moves it there.
        for (const auto& [sql, params] : std::vector<std::pair<const char*, std::vector<SqlValue>>>{
                 {"INSERT INTO sessions(session_sha256, account_id, created_at, last_used_at) "
                  "VALUES(?1, ?2, ?3, ?3)",
                  {sqlString(sessionHash), sqlString(accountId), now}},
                 {"DELETE FROM sessions WHERE last_used_at <= ?1",
                  {now - policy.sessionIdleLifetime}},
                 {"INSERT INTO install_accounts(install_id, account_id, bound_at) "
                  "VALUES(?1, ?2, ?3) ON CONFLICT(install_id) DO UPDATE SET "
                  "account_id = excluded.account_id, bound_at = excluded.bound_at",
                  {sqlString(installId), sqlString(accountId), now}},
             }) {
            if (auto done = sqlRun(db, sql, params); !done) {
                return tl::make_unexpected(done.error());
            }
        }
        // The installation's own slips before it signed in are forgiven; its network's are not.
        if (auto forgiven = byInstall.forget(db); !forgiven) {
            return tl::make_unexpected(forgiven.error());
        }
        return RedeemOutcome{Kind::Redeemed, Account{accountId, email}, 0};
    });
}

}  // namespace orvel::server
