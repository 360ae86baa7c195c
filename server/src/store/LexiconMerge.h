#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "AccountRecords.h"
#include "Failure.h"
#include "SqlSession.h"

namespace orvel::server {

// The dictionary half of the account store, in SQL that SQLite and PostgreSQL both run.
//
// A push is merged in steps, each one short transaction under the account's lock for the
// session, so that a large dictionary never holds the store for long: first the quota check,
// then the pushed entries a chunk at a time (an entry that would not change its row is not
// written), then, when the account holds entries the push did not name, those a chunk at a time.
// Each entry is merged on its own by last writer wins on updatedAt (a tie takes the incoming
// one; an alias keeps the larger hits), so steps of other pushes in between change nothing of
// the outcome.
class LexiconMerge {
  public:
    // Rows written by one statement at most, and keys looked up by one.
    static constexpr std::size_t kBatchRows = 256;
    // Entries merged, or rows read, by one step.
    static constexpr std::size_t kStepRows = 1024;

    // Deletions an account keeps in each of its two tables at most: past it, the oldest are
    // forgotten. A push may carry at most kKeptTombstones deletions.
    static constexpr std::int64_t kKeptTombstones = 20'000;

    // A merge that takes the dictionary's live entries (terms and aliases not deleted) past
    // quotas.lexiconEntries is refused with QuotaExceeded before anything is written; its own
    // deletions give room first. Deletions take no room.
    LexiconMerge(std::string accountId, std::string sessionHash, const Lexicon& incoming,
                 const AccountQuotas& quotas);

    // Runs the next step in one transaction on `db`: true once the merge is complete.
    tl::expected<bool, Failure> step(SqlSession& db);

    // Once complete, the answer a part at a time, as it is written out: every entry of the
    // account the pusher does not hold as it sent it (entries kept newer here, aliases with more
    // hits, entries it did not send), tombstones included; all terms before any alias. A part
    // holds at most kStepRows entries, possibly none, and reading it runs at most one short read
    // on `db`, so that an answer not yet taken holds one part, never the dictionary. nullopt
    // once everything was handed out.
    tl::expected<std::optional<Lexicon>, Failure> nextAnswer(SqlSession& db);

    // Rows changed by the steps committed so far.
    std::size_t rowsWritten() const { return written_; }
    // Once complete: the terms and aliases the account holds, tombstones included, which is
    // what the answer reads.
    std::size_t accountRows() const { return accountRows_; }

  private:
    enum class Phase { Quota, Terms, Aliases, Prune, Count, ScanTerms, ScanAliases, Done };

    tl::expected<bool, Failure> checkQuota(SqlSession& db);
    tl::expected<void, Failure> mergeTerms(SqlSession& db);
    tl::expected<void, Failure> mergeAliases(SqlSession& db);
    tl::expected<void, Failure> pruneDeletions(SqlSession& db);
    tl::expected<void, Failure> countRows(SqlSession& db);
    // The next step of the entries the push did not name, into `part`.
    tl::expected<void, Failure> scanTerms(SqlSession& db, std::vector<LexiconTerm>& part);
    tl::expected<void, Failure> scanAliases(SqlSession& db, std::vector<LexiconAlias>& part);
    // Once merged, only the pushed keys are needed, to tell the entries the push did not name.
    void keepPushedKeysOnly();
    bool pushedTerm(const std::string& key) const;
    bool pushedAlias(const std::string& key) const;
    // Refuses a step that would take the live entries `change` past the quota, beyond the
    // room the push's later deletions (`freesAfter`) will give.
    tl::expected<void, Failure> roomFor(SqlSession& db, std::int64_t change,
                                        std::int64_t freesAfter);

    // One entry per key, as applying the push's entries one by one would leave it: the newest
    // (the later one of equals), an alias with the most hits of all; and whether the push named
    // the key more than once (its pusher then holds none of them for sure).
    template <typename Entry>
    struct Pushed {
        Entry entry;
        bool repeated = false;
    };

    const std::string accountId_;
    const std::string sessionHash_;
    const AccountQuotas quotas_;
    std::map<std::string, Pushed<LexiconTerm>> terms_;
    std::map<std::string, Pushed<LexiconAlias>> aliases_;
    Phase phase_ = Phase::Quota;
    std::map<std::string, Pushed<LexiconTerm>>::const_iterator nextTerm_;
    std::map<std::string, Pushed<LexiconAlias>>::const_iterator nextAlias_;
    std::string scanAfter_;       // the last key read by the scan so far
    std::int64_t freesLeft_ = 0;  // live entries the steps still to run will delete
    bool scanStarted_ = false;
    bool scanTerms_ = false;
    bool scanAliases_ = false;
    std::vector<std::string> pushedTermKeys_;   // sorted, once merged
    std::vector<std::string> pushedAliasKeys_;  // sorted, once merged
    // What the merge steps found the pusher lacks among its own keys, handed out first.
    Lexicon answer_;
    std::size_t written_ = 0;
    std::size_t handedOut_ = 0;  // of answer_'s terms, then of its aliases
    std::size_t accountRows_ = 0;
};

}  // namespace orvel::server
