/*
 * Gives callers one method per store operation and passes the work to the query classes, with no
 * SQL of its own beyond the ping. A call wraps its query in a lambda, onSession hands that to the
 * backend's withSession, and the query's result travels back the same way. History, audio and
 * dictionary calls also pass along the store's quotas_. The dictionary merge differs in that it
 * takes a session again for each step.
 */
#include "Store.h"

#include "AccountQueries.h"
#include "LexiconMerge.h"
#include "LoginQueries.h"
#include "ServiceQueries.h"
#include "UnixTime.h"

namespace orvel::server {

// withSession takes a callback that returns nothing, so the query's result is carried out through
// a captured variable. That variable starts as a failure: a backend that reports success without
// running the callback yields an error, not an empty success. The query must not call the store
// again. In SqliteStore a call holding ticket 4 would wait for ticket 5, which is served only
// after 4 has finished.
template <typename T, typename Query>
tl::expected<T, Failure> Store::onSession(Query&& query) {
    tl::expected<T, Failure> result = tl::make_unexpected(Failure::error("no store connection"));
    auto used = withSession([&](SqlSession& session) { result = query(session); });
    // A failure of the session itself takes precedence over whatever the query left in `result`.
    if (!used) return tl::make_unexpected(std::move(used.error()));
    return result;
}

// Goes through the same session path as real queries, so it succeeds only if a session can be had
// and the database answers a statement.
tl::expected<void, Failure> Store::ping() {
    return onSession<void>([](SqlSession& db) -> tl::expected<void, Failure> {
        auto rows = db.query("SELECT 1", {});
        if (!rows) return tl::make_unexpected(std::move(rows.error()));
        return {};
    });
}

tl::expected<void, Failure> Store::addInstallCredential(std::string_view installId,
                                                        std::string_view credentialHash,
                                                        double now) {
    // Here and below, arguments are captured by reference, views included. This relies on
    // withSession finishing the work before it returns; a backend that queued it for later would
    // leave the references dangling.
    return onSession<void>([&](SqlSession& db) {
        return ServiceQueries::addInstallCredential(db, installId, credentialHash, now);
    });
}

// The nested result keeps a failure apart from an empty answer, so callers have to check both
// layers.
tl::expected<std::optional<std::string>, Failure> Store::installForCredential(
    std::string_view credentialHash) {
    return onSession<std::optional<std::string>>(
        [&](SqlSession& db) { return ServiceQueries::installForCredential(db, credentialHash); });
}

// The quota comes from the caller here, unlike the history and audio calls, which use the store's
// own quotas_.
tl::expected<std::string, Failure> Store::saveReport(const ReportRecord& report,
                                                     std::string_view fingerprint,
                                                     std::string_view newId, double now,
                                                     std::uint64_t quotaBytes) {
    return onSession<std::string>([&](SqlSession& db) {
        return ServiceQueries::saveReport(db, report, fingerprint, newId, now, quotaBytes);
    });
}

tl::expected<void, Failure> Store::addResult(const ResultRecord& result, double now) {
    return onSession<void>(
        [&](SqlSession& db) { return ServiceQueries::addResult(db, result, now); });
}

tl::expected<bool, Failure> Store::issueLoginCode(std::string_view email, std::string_view codeHash,
                                                  double now, const LoginPolicy& policy) {
    return onSession<bool>([&](SqlSession& db) {
        return LoginQueries::issueLoginCode(db, email, codeHash, now, policy);
    });
}

tl::expected<void, Failure> Store::withdrawLoginCode(std::string_view codeHash) {
    return onSession<void>(
        [&](SqlSession& db) { return LoginQueries::withdrawLoginCode(db, codeHash); });
}

// An unset codeHash is passed on as it is, not turned into an error here.
tl::expected<RedeemOutcome, Failure> Store::redeemLoginCode(
    const std::optional<std::string>& codeHash, std::string_view installId,
    std::string_view network, std::string_view sessionHash, std::string_view newAccountId,
    double now, const LoginPolicy& policy) {
    return onSession<RedeemOutcome>([&](SqlSession& db) {
        return LoginQueries::redeemLoginCode(db, codeHash, installId, network, sessionHash,
                                             newAccountId, now, policy);
    });
}

// Uses the current time and the idle lifetime of a default LoginPolicy. A caller with a policy of
// its own has to use the overload below, or its sessionIdleLifetime has no effect.
tl::expected<std::optional<Account>, Failure> Store::accountForSession(
    std::string_view sessionHash) {
    return accountForSession(sessionHash, unixTime(), LoginPolicy{}.sessionIdleLifetime);
}

tl::expected<std::optional<Account>, Failure> Store::accountForSession(std::string_view sessionHash,
                                                                       double now,
                                                                       double idleLifetime) {
    return onSession<std::optional<Account>>([&](SqlSession& db) {
        return AccountQueries::accountForSession(db, sessionHash, now, idleLifetime);
    });
}

tl::expected<void, Failure> Store::endSession(std::string_view sessionHash) {
    return onSession<void>(
        [&](SqlSession& db) { return AccountQueries::endSession(db, sessionHash); });
}

// `alsoRemove` receives a SqlSession and should do its SQL on that one. Calling a store method
// from inside it would block in SqliteStore, where this call still holds the only connection.
tl::expected<void, Failure> Store::deleteAccountData(
    std::string_view accountId,
    const std::function<tl::expected<void, Failure>(SqlSession&)>& alsoRemove) {
    return onSession<void>([&](SqlSession& db) {
        return AccountQueries::deleteAccountData(db, accountId, alsoRemove);
    });
}

// `period` and `now` are neighbouring doubles, so swapping them at a call still compiles.
tl::expected<bool, Failure> Store::spendAllowance(std::string_view key, int limit, double period,
                                                  double now) {
    return onSession<bool>([&](SqlSession& db) {
        return AccountQueries::spendAllowance(db, key, limit, period, now);
    });
}

tl::expected<std::optional<std::string>, Failure> Store::accountOfInstall(
    std::string_view installId) {
    return onSession<std::optional<std::string>>(
        [&](SqlSession& db) { return AccountQueries::accountOfInstall(db, installId); });
}

// `rowsWritten` is handed on untouched, null included; mergeLexicon, in contrast, checks and fills
// it itself.
tl::expected<HistoryMerge, Failure> Store::mergeHistory(std::string_view accountId,
                                                        std::string_view sessionHash,
                                                        const std::vector<HistoryRecord>& records,
                                                        std::size_t* rowsWritten) {
    return onSession<HistoryMerge>([&](SqlSession& db) {
        return AccountQueries::mergeHistory(db, accountId, sessionHash, records, quotas_,
                                            rowsWritten);
    });
}

tl::expected<std::vector<HistoryRecord>, Failure> Store::historyPage(std::string_view accountId,
                                                                     double since, int pageSize,
                                                                     int maxRows) {
    return onSession<std::vector<HistoryRecord>>([&](SqlSession& db) {
        return AccountQueries::historyPage(db, accountId, since, pageSize, maxRows);
    });
}

tl::expected<std::vector<HistoryRecord>, Failure> Store::historyGroup(std::string_view accountId,
                                                                      double updatedAt,
                                                                      std::string_view afterCloudId,
                                                                      int maxRows) {
    return onSession<std::vector<HistoryRecord>>([&](SqlSession& db) {
        return AccountQueries::historyGroup(db, accountId, updatedAt, afterCloudId, maxRows);
    });
}

// The session is given back on return, so other calls may change what the account uses before a
// later noteAudio. That call is therefore handed quotas_ again and does not rest on this answer.
tl::expected<void, Failure> Store::audioRoom(std::string_view accountId, std::string_view cloudId,
                                             std::int64_t bytes) {
    return onSession<void>([&](SqlSession& db) {
        return AccountQueries::audioRoom(db, accountId, cloudId, bytes, quotas_);
    });
}

// `keepBytes` is under the same rule as `alsoRemove` in deleteAccountData: it works on the session
// it is given and does not call back into the store.
tl::expected<void, Failure> Store::noteAudio(
    std::string_view accountId, std::string_view sessionHash, std::string_view cloudId,
    std::int64_t bytes, double now,
    const std::function<tl::expected<void, Failure>(SqlSession&)>& keepBytes) {
    return onSession<void>([&](SqlSession& db) {
        return AccountQueries::noteAudio(db, accountId, sessionHash, cloudId, bytes, now, quotas_,
                                         keepBytes);
    });
}

tl::expected<Lexicon, Failure> Store::mergeLexicon(std::string_view accountId,
                                                   std::string_view sessionHash,
                                                   const Lexicon& incoming,
                                                   std::size_t* rowsWritten) {
    // Step by step, each on a connection of its own: others' requests come in between.
    LexiconMerge merge(std::string(accountId), std::string(sessionHash), incoming, quotas_);
    // `merge` lives outside the loop and carries the progress from one session to the next. If
    // step answers false, false, true, three sessions are taken and the third ends the loop. In
    // SqliteStore a thread already waiting with ticket 8 runs between this merge's tickets 7 and
    // 9.
    for (;;) {
        auto done = onSession<bool>([&](SqlSession& db) { return merge.step(db); });
        // Set after each step and before the failure check, so the caller also has the count when
        // a later step fails. It is assigned, not added, so the caller's earlier value is
        // overwritten.
        if (rowsWritten != nullptr) *rowsWritten = merge.rowsWritten();
        if (!done) return tl::make_unexpected(std::move(done.error()));
        // answer() is called on an rvalue and may use up the merge, so it comes only once step has
        // reported the end and nothing touches `merge` afterwards.
        if (*done) return std::move(merge).answer();
    }
}

}  // namespace orvel::server
