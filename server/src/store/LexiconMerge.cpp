/*
 * Merges a pushed dictionary into an account's stored one, then produces what the pusher still
 * lacks. The constructor folds the push into two ordered maps with one entry per key; step is
 * called until it returns true, walking phase_ through quota check, terms, aliases, pruning and
 * counting; nextAnswer is then called until it yields nullopt. For terms and then for aliases, the
 * differences collected in answer_ go out first, followed by scanned rows whose keys were not
 * pushed. Merge outcomes are worked out in C++ and decided again by the upsert statements, so both
 * sets of rules must agree.
 */
#include "LexiconMerge.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "AccountQueries.h"

namespace orvel::server {

namespace {

// Flags are stored as the integers 0 and 1: the queries compare deleted with those values, and
// termOf and aliasOf read back anything other than 0 as true.
SqlValue lexiconFlag(bool value) {
    return SqlValue(std::int64_t(value ? 1 : 0));
}

// Compares every field, the doubles exactly, because the result decides both whether a row is
// written and whether the pusher is told about it. If a field were left out, a change to it under
// an equal updatedAt would be neither stored nor answered.
bool sameTerm(const LexiconTerm& a, const LexiconTerm& b) {
    return a.term == b.term && a.script == b.script && a.source == b.source &&
           a.approved == b.approved && a.isProtected == b.isProtected && a.score == b.score &&
           a.updatedAt == b.updatedAt && a.deleted == b.deleted;
}

// Includes hits, so an alias whose only change is a higher count still differs and is written or
// answered.
bool sameAlias(const LexiconAlias& a, const LexiconAlias& b) {
    return a.wrong == b.wrong && a.right == b.right && a.approved == b.approved &&
           a.hits == b.hits && a.updatedAt == b.updatedAt && a.deleted == b.deleted;
}

// Takes the first column of the first row; a result without rows counts as 0, while a failed query
// stays an error and is not mistaken for an empty table.
tl::expected<std::int64_t, Failure> lexiconCount(SqlSession& db, const std::string& sql,
                                                 const std::vector<SqlValue>& params) {
    auto rows = db.query(sql, params);
    if (!rows) return tl::make_unexpected(rows.error());
    return rows->empty() ? 0 : sqlInt(rows->front()[0]);
}

// The entries that take room: terms and aliases not deleted. Deletions are bounded on their own.
tl::expected<std::int64_t, Failure> entriesOf(SqlSession& db, const std::string& accountId) {
    return lexiconCount(
        db,
        "SELECT (SELECT COUNT(*) FROM lexicon_terms WHERE account_id = ?1 AND deleted = 0) + "
        "(SELECT COUNT(*) FROM lexicon_aliases WHERE account_id = ?1 AND deleted = 0)",
        {sqlString(accountId)});
}

// Whether an entry is live once the pushed one met the stored one (absent: none stored): the
// newer writer decides, a tie takes the pushed one.
template <typename Entry>
bool liveAfter(const Entry& pushed, const Entry* stored) {
    if (stored == nullptr || pushed.updatedAt >= stored->updatedAt) return !pushed.deleted;
    return !stored->deleted;
}

// What merging one pushed entry does to the room: +1 when it makes a live entry of one that was
// not, -1 when it deletes a live one.
template <typename Entry>
int roomChange(const Entry& pushed, const Entry* stored) {
    // A deletion of a key that is not stored gives 0 - 0 = 0, and so does an outdated deletion
    // that meets a newer live row, 1 - 1. Only a deletion that really wins over a live row frees
    // room.
    const bool before = stored != nullptr && !stored->deleted;
    return int(liveAfter(pushed, stored)) - int(before);
}

// "(?2, ?3, …)" for one batch of keys after the account.
std::string keyPlaceholders() {
    // Numbering starts at ?2 because ?1 is the account, so 256 keys end at ?257. keyBatch must
    // bind exactly this many values.
    std::string list = "(?2";
    for (std::size_t i = 1; i < LexiconMerge::kBatchRows; ++i)
        list += ", ?" + std::to_string(i + 2);
    return list + ")";
}

// The account and one batch of keys from `from`; a short batch repeats its last key, so that
// every lookup is one statement shape.
std::vector<SqlValue> keyBatch(const std::string& accountId,
                               const std::vector<const std::string*>& keys, std::size_t from) {
    std::vector<SqlValue> params{sqlString(accountId)};
    for (std::size_t i = 0; i < LexiconMerge::kBatchRows; ++i) {
        // With 300 keys the second batch starts at 256, takes the 44 keys left and then repeats
        // key 299 another 212 times. Repeats inside an IN list do not return a row twice. The list
        // must not be empty, or keys.size() - 1 would wrap around.
        params.push_back(sqlString(*keys[std::min(from + i, keys.size() - 1)]));
    }
    return params;
}

// ", (?n, ?n+1, …)" placeholders for one row of `columns` values after `first` - 1 bound ones;
// ?1 is always the account.
std::string rowPlaceholders(std::size_t first, std::size_t columns) {
    // With first = 10 and eight columns this gives (?1, ?10, …, ?17), so the account is bound once
    // however many rows the statement holds.
    std::string row = "(?1";
    for (std::size_t i = 0; i < columns; ++i) row += ", ?" + std::to_string(first + i);
    return row + ")";
}

// The sizes a run of `rows` rows is written in: kBatchRows at a time, the rest in powers of
// two, so that the statements (which SQLite keeps prepared) come in a few shapes only.
std::vector<std::size_t> batchSizes(std::size_t rows) {
    std::vector<std::size_t> sizes;
    while (rows > 0) {
        // 300 rows become 256, 32, 8 and 4. Halving reaches every power of two down to 1 because
        // kBatchRows is itself a power of two, so the sizes always add up to the exact row count.
        std::size_t size = LexiconMerge::kBatchRows;
        while (size > rows) size /= 2;
        sizes.push_back(size);
        rows -= size;
    }
    return sizes;
}

// Ends at the key column so that the caller can append its own condition: storedOf adds an IN
// list, scanTerms a lower bound or IS NOT NULL. termOf reads these columns by index, and the key
// has to stay first because storedOf and the scan take it from row[0].
constexpr const char* kTermSelect =
    "SELECT term, script, source, approved, is_protected, score, updated_at, deleted "
    "FROM lexicon_terms WHERE account_id = ?1 AND term ";
constexpr const char* kAliasSelect =
    "SELECT wrong, right_text, approved, hits, updated_at, deleted "
    "FROM lexicon_aliases WHERE account_id = ?1 AND wrong ";

LexiconTerm termOf(const SqlRow& row) {
    return LexiconTerm{sqlText(row[0]),     sqlText(row[1]),     sqlText(row[2]),
                       sqlInt(row[3]) != 0, sqlInt(row[4]) != 0, sqlDouble(row[5]),
                       sqlDouble(row[6]),   sqlInt(row[7]) != 0};
}

// The indexes follow the column order of kAliasSelect; changing one means changing the other.
LexiconAlias aliasOf(const SqlRow& row) {
    return LexiconAlias{sqlText(row[0]), sqlText(row[1]),   sqlInt(row[2]) != 0,
                        sqlInt(row[3]),  sqlDouble(row[4]), sqlInt(row[5]) != 0};
}

// The columns after account_id must stay in the order in which mergeTerms appends its eight
// values.
constexpr const char* kTermColumns =
    "INSERT INTO lexicon_terms(account_id, term, script, source, approved, is_protected, score, "
    "updated_at, deleted) VALUES ";
// The closing WHERE is the same newer-or-equal rule that mergeTerms applies in C++: on an equal
// stamp the pushed row replaces the stored one, and a stored row with a newer stamp is left
// untouched.
constexpr const char* kTermConflict =
    " ON CONFLICT(account_id, term) DO UPDATE SET script = excluded.script, "
    "source = excluded.source, approved = excluded.approved, "
    "is_protected = excluded.is_protected, score = excluded.score, "
    "updated_at = excluded.updated_at, deleted = excluded.deleted "
    "WHERE excluded.updated_at >= lexicon_terms.updated_at";
constexpr const char* kAliasColumns =
    "INSERT INTO lexicon_aliases(account_id, wrong, right_text, approved, hits, updated_at, "
    "deleted) VALUES ";
// Every field but hits follows the newer writer; hits only grows.
constexpr const char* kAliasConflict =
    " ON CONFLICT(account_id, wrong) DO UPDATE SET "
    "right_text = CASE WHEN excluded.updated_at >= lexicon_aliases.updated_at "
    "THEN excluded.right_text ELSE lexicon_aliases.right_text END, "
    "approved = CASE WHEN excluded.updated_at >= lexicon_aliases.updated_at "
    "THEN excluded.approved ELSE lexicon_aliases.approved END, "
    "deleted = CASE WHEN excluded.updated_at >= lexicon_aliases.updated_at "
    "THEN excluded.deleted ELSE lexicon_aliases.deleted END, "
    "updated_at = CASE WHEN excluded.updated_at >= lexicon_aliases.updated_at "
    "THEN excluded.updated_at ELSE lexicon_aliases.updated_at END, "
    "hits = CASE WHEN excluded.hits > lexicon_aliases.hits "
    "THEN excluded.hits ELSE lexicon_aliases.hits END";

// Writes `rows` in batches: `head` and `tail` around each batch's rows, each row's values given
// by `values` after the account. The statements merge by themselves, as the caller did.
template <typename Row, typename Values>
tl::expected<void, Failure> writeBatches(SqlSession& db, const std::string& accountId,
                                         const std::vector<const Row*>& rows, const char* head,
                                         const char* tail, std::size_t columns, Values values) {
    // No key may occur twice in one statement, since PostgreSQL rejects an ON CONFLICT DO UPDATE
    // that would change the same row a second time. The callers meet this by taking their rows
    // from maps. With no rows there are no batches and nothing is run.
    std::size_t next = 0;
    for (const std::size_t size : batchSizes(rows.size())) {
        std::string sql = head;
        std::vector<SqlValue> params{sqlString(accountId)};
        params.reserve(1 + size * columns);
        for (std::size_t i = 0; i < size; ++i) {
            // The next free number is one past the values bound so far: the first term row starts
            // at ?2, the second at ?10. This holds only if `values` appends exactly `columns`
            // values for each row.
            sql += (i == 0 ? "" : ", ") + rowPlaceholders(params.size() + 1, columns);
            values(*rows[next + i], params);
        }
        sql += tail;
        // Batches before the failing one have already run by now, so this has to be called inside
        // a transaction.
        if (auto written = sqlRun(db, sql, params); !written) return written;
        next += size;
    }
    return {};
}

// The stored rows of `keys`, by key.
template <typename Entry, typename Read>
tl::expected<std::map<std::string, Entry>, Failure> storedOf(
    SqlSession& db, const std::string& accountId, const std::vector<const std::string*>& keys,
    const char* select, Read read) {
    std::map<std::string, Entry> stored;
    const std::string sql = std::string(select) + "IN " + keyPlaceholders();
    // A full step of 1024 keys takes four lookups. An empty list takes none, which also meets
    // keyBatch's need for at least one key. Keys without a row are simply absent from the result,
    // and callers treat that as nothing stored.
    for (std::size_t from = 0; from < keys.size(); from += LexiconMerge::kBatchRows) {
        auto rows = db.query(sql, keyBatch(accountId, keys, from));
        if (!rows) return tl::make_unexpected(rows.error());
        for (const auto& row : *rows) {
            Entry entry = read(row);
            std::string key = sqlText(row[0]);
            stored.emplace(std::move(key), std::move(entry));
        }
    }
    return stored;
}

}  // namespace

LexiconMerge::LexiconMerge(std::string accountId, std::string sessionHash, const Lexicon& incoming,
                           const AccountQuotas& quotas)
    : accountId_(std::move(accountId)), sessionHash_(std::move(sessionHash)), quotas_(quotas) {
    for (const auto& term : incoming.terms) {
        auto [it, fresh] = terms_.try_emplace(term.term, Pushed<LexiconTerm>{term});
        if (fresh) continue;
        // Set even when the repeated entry equals the first: the flag makes the merge step answer
        // this key in any case.
        it->second.repeated = true;
        if (term.updatedAt >= it->second.entry.updatedAt) it->second.entry = term;
    }
    for (const auto& alias : incoming.aliases) {
        auto [it, fresh] = aliases_.try_emplace(alias.wrong, Pushed<LexiconAlias>{alias});
        if (fresh) continue;
        it->second.repeated = true;
        // Taken before the entry may be overwritten, or the larger count would be lost. An alias
        // pushed with stamp 5 and 9 hits, then with stamp 7 and 2 hits, ends up as the second
        // entry with 9 hits.
        const std::int64_t hits = std::max(it->second.entry.hits, alias.hits);
        if (alias.updatedAt >= it->second.entry.updatedAt) it->second.entry = alias;
        it->second.entry.hits = hits;
    }
    // Set only after both maps are filled, so that the walk starts at the smallest key. For an
    // empty map this equals end(), and the merge step then has nothing to do.
    nextTerm_ = terms_.begin();
    nextAlias_ = aliases_.begin();
}

namespace {

// Moves up to kStepRows entries of `from`, after the `handed` already moved, into `to`; frees
// `from` once it is all handed out.
template <typename Entry>
bool handOut(std::vector<Entry>& from, std::size_t& handed, std::vector<Entry>& to) {
    // `handed` serves the terms first and the aliases later, so it must be back at 0 when a list
    // is used up. On an empty list this branch has no further effect, so it can be reached again
    // on every scan call.
    if (handed == from.size()) {
        from = std::vector<Entry>();
        handed = 0;
        return false;
    }
    // 1500 collected entries go out as 1024, then 476, and the third call returns false.
    const std::size_t end = std::min(from.size(), handed + LexiconMerge::kStepRows);
    to.assign(std::make_move_iterator(from.begin() + std::ptrdiff_t(handed)),
              std::make_move_iterator(from.begin() + std::ptrdiff_t(end)));
    handed = end;
    return true;
}

}  // namespace

tl::expected<std::optional<Lexicon>, Failure> LexiconMerge::nextAnswer(SqlSession& db) {
    Lexicon part;
    switch (phase_) {
        case Phase::ScanTerms:
            // A part taken from memory costs no read. Once the list is used up, the same call goes
            // on to the scan, which moves phase_ forward when it reaches its end.
            if (handOut(answer_.terms, handedOut_, part.terms)) return part;
            if (auto scanned = scanTerms(db, part.terms); !scanned) {
                return tl::make_unexpected(scanned.error());
            }
            return part;
        case Phase::ScanAliases:
            if (handOut(answer_.aliases, handedOut_, part.aliases)) return part;
            if (auto scanned = scanAliases(db, part.aliases); !scanned) {
                return tl::make_unexpected(scanned.error());
            }
            return part;
        case Phase::Done:
            // The end is an empty optional, distinct from a part with no entries: a scan page made
            // up of pushed keys alone gives an empty part while more may follow, so callers must
            // not stop there.
            return std::optional<Lexicon>();
        default:
            return tl::make_unexpected(Failure::error("lexicon answer: the merge is not complete"));
    }
}

// extract gives access to a key that can be moved, so the strings are not copied and each node is
// freed as the loop runs. It must come after countRows, which still compares the sizes of these
// maps.
void LexiconMerge::keepPushedKeysOnly() {
    // The maps are ordered, so the keys come out sorted.
    while (!terms_.empty())
        pushedTermKeys_.push_back(std::move(terms_.extract(terms_.begin()).key()));
    while (!aliases_.empty()) {
        pushedAliasKeys_.push_back(std::move(aliases_.extract(aliases_.begin()).key()));
    }
}

// Both the list and the search use std::string order, so the result does not depend on how the
// database sorts text.
bool LexiconMerge::pushedTerm(const std::string& key) const {
    return std::binary_search(pushedTermKeys_.begin(), pushedTermKeys_.end(), key);
}

bool LexiconMerge::pushedAlias(const std::string& key) const {
    return std::binary_search(pushedAliasKeys_.begin(), pushedAliasKeys_.end(), key);
}

// False means call again, true means nextAnswer may be used; calls after completion return true
// without touching the database. The merge functions move phase_ on themselves, and only after
// their last chunk, so one phase can take many steps.
tl::expected<bool, Failure> LexiconMerge::step(SqlSession& db) {
    // Each step changes this object only once its transaction has committed: a step that fails
    // may be run again on another connection.
    switch (phase_) {
        case Phase::Quota:
            return checkQuota(db).map([this](bool) {
                phase_ = Phase::Terms;
                return false;
            });
        case Phase::Terms:
            return mergeTerms(db).map([] { return false; });
        case Phase::Aliases:
            return mergeAliases(db).map([] { return false; });
        case Phase::Prune:
            return pruneDeletions(db).map([] { return false; });
        case Phase::Count:
            // The entries it did not name are read as the answer is written (nextAnswer).
            return countRows(db).map([this] {
                keepPushedKeysOnly();
                return true;
            });
        case Phase::ScanTerms:
        case Phase::ScanAliases:
        case Phase::Done:
            break;
    }
    return true;
}

tl::expected<bool, Failure> LexiconMerge::checkQuota(SqlSession& db) {
    std::int64_t frees = 0;
    auto checked = inSqlTransaction(db, [&]() -> tl::expected<bool, Failure> {
        // Starts from zero inside the lambda, so that running it again would not count the same
        // deletions twice.
        frees = 0;
        if (auto held = AccountQueries::holdAccount(db, accountId_, sessionHash_); !held) {
            return tl::make_unexpected(held.error());
        }
        // Checked before anything is written: a push that cannot be kept costs reads only.
        auto before = entriesOf(db, accountId_);
        if (!before) return tl::make_unexpected(before.error());
        std::int64_t pushedLive = 0;
        // Counting each live pushed entry as new gives an upper bound. With a quota of 100, 90
        // entries stored and 8 live ones pushed, 98 fits whatever is stored under those keys, and
        // the row lookups are skipped. `frees` then stays 0.
        for (const auto& [key, pushed] : terms_) pushedLive += pushed.entry.deleted ? 0 : 1;
        for (const auto& [key, pushed] : aliases_) pushedLive += pushed.entry.deleted ? 0 : 1;
        if (*before + pushedLive <= quotas_.lexiconEntries) return true;
        // Near the quota the push's own effect decides: its deletions give room that its new
        // entries may take, whatever the order of their keys. A dictionary over its quota may
        // still change its entries, never gain one.
        std::vector<const std::string*> termKeys;
        for (const auto& [key, pushedTerm] : terms_) termKeys.push_back(&key);
        std::vector<const std::string*> aliasKeys;
        for (const auto& [key, pushedAlias] : aliases_) aliasKeys.push_back(&key);
        std::int64_t change = 0;
        if (!termKeys.empty()) {
            auto stored = storedOf<LexiconTerm>(db, accountId_, termKeys, kTermSelect, termOf);
            if (!stored) return tl::make_unexpected(stored.error());
            for (const auto& [key, pushed] : terms_) {
                const auto found = stored->find(key);
                const LexiconTerm* old = found == stored->end() ? nullptr : &found->second;
                const int step = roomChange(pushed.entry, old);
                // The net change and the deletions are kept apart because steps run in key order.
                // With three new entries and four deletions the change is -1, yet a step may meet
                // the three new ones first and needs to know that four places are still to come.
                change += step;
                frees += step < 0 ? 1 : 0;
            }
        }
        if (!aliasKeys.empty()) {
            auto stored = storedOf<LexiconAlias>(db, accountId_, aliasKeys, kAliasSelect, aliasOf);
            if (!stored) return tl::make_unexpected(stored.error());
            for (const auto& [key, pushed] : aliases_) {
                const auto found = stored->find(key);
                const LexiconAlias* old = found == stored->end() ? nullptr : &found->second;
                const int step = roomChange(pushed.entry, old);
                change += step;
                frees += step < 0 ? 1 : 0;
            }
        }
        // The test on change > 0 is what lets a dictionary already over its quota go on editing
        // and deleting.
        if (change > 0 && *before + change > quotas_.lexiconEntries) {
            return tl::make_unexpected(
                Failure{Failure::Kind::QuotaExceeded, "the dictionary quota is used up"});
        }
        return true;
    });
    // Stored only on success, so a failed check leaves the object as it was for another try.
    if (checked) freesLeft_ = frees;
    return checked;
}

tl::expected<void, Failure> LexiconMerge::roomFor(SqlSession& db, std::int64_t change,
                                                  std::int64_t freesAfter) {
    // Steps that add nothing skip the count query and pass even when the account is over its
    // quota.
    if (change <= 0) return {};
    // Checked again with each step's new entries: another process may have added some since.
    // The deletions this push still brings in later steps were counted by the quota check, so
    // a step may run ahead of them.
    auto now = entriesOf(db, accountId_);
    if (!now) return tl::make_unexpected(now.error());
    // With a quota of 100, 99 entries stored, three new ones in this step and four deletions to
    // come, 102 is within 104 and passes. The lower bound of 0 matters because freesLeft_ can turn
    // negative: after the short quota check it starts at 0, while the steps still subtract the
    // deletions they find.
    if (*now + change > quotas_.lexiconEntries + std::max<std::int64_t>(0, freesAfter)) {
        return tl::make_unexpected(
            Failure{Failure::Kind::QuotaExceeded, "the dictionary quota is used up"});
    }
    return {};
}

tl::expected<void, Failure> LexiconMerge::mergeTerms(SqlSession& db) {
    auto end = nextTerm_;
    // Pointers to the keys stay valid because map nodes do not move. 2500 pushed terms are merged
    // in steps of 1024, 1024 and 452.
    std::vector<const std::string*> keys;
    while (end != terms_.end() && keys.size() < kStepRows) keys.push_back(&(end++)->first);
    std::vector<LexiconTerm> answered;
    std::int64_t frees = 0;
    std::size_t changed = 0;
    auto merged = inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        answered.clear();
        // A push without terms still passes through here once, so that the phase moves on to the
        // aliases.
        if (keys.empty()) return {};
        // Comes before the lookup, so that the rows the decisions rest on are read under the
        // account's lock.
        if (auto held = AccountQueries::holdAccount(db, accountId_, sessionHash_); !held) {
            return held;
        }
        auto stored = storedOf<LexiconTerm>(db, accountId_, keys, kTermSelect, termOf);
        if (!stored) return tl::make_unexpected(stored.error());
        std::vector<const LexiconTerm*> writes;
        std::int64_t change = 0;
        frees = 0;
        for (auto it = nextTerm_; it != end; ++it) {
            const auto& [key, pushed] = *it;
            const auto found = stored->find(key);
            const LexiconTerm* kept = &pushed.entry;
            const int step =
                roomChange(pushed.entry, found == stored->end() ? nullptr : &found->second);
            change += step;
            frees += step < 0 ? 1 : 0;
            if (found == stored->end()) {
                writes.push_back(kept);
            } else if (pushed.entry.updatedAt >= found->second.updatedAt) {
                // An equal entry is not written, so sending the same push again changes no rows.
                if (!sameTerm(pushed.entry, found->second)) writes.push_back(kept);
            } else {
                kept = &found->second;
            }
            // Answers only what the pusher cannot be sure to hold: the stored entry where it was
            // newer, or the surviving one of several sent under the same key.
            if (pushed.repeated || !sameTerm(*kept, pushed.entry)) answered.push_back(*kept);
        }
        // Must run before the writes: roomFor adds `change` to the live entries in the tables,
        // which would otherwise include this step's own. This step's deletions are already part of
        // `change`, so they are taken out of those still to come.
        if (auto room = roomFor(db, change, freesLeft_ - frees); !room) return room;
        changed = writes.size();
        return writeBatches(
            db, accountId_, writes, kTermColumns, kTermConflict, 8,
            [](const LexiconTerm& term, std::vector<SqlValue>& params) {
                params.insert(params.end(),
                              {sqlString(term.term), sqlString(term.script), sqlString(term.source),
                               lexiconFlag(term.approved), lexiconFlag(term.isProtected),
                               term.score, term.updatedAt, lexiconFlag(term.deleted)});
            });
    });
    // On failure nextTerm_ still points at the start of the chunk and nothing was added to
    // answer_, so the next call merges the same entries again.
    if (!merged) return merged;
    freesLeft_ -= frees;
    written_ += changed;
    std::move(answered.begin(), answered.end(), std::back_inserter(answer_.terms));
    nextTerm_ = end;
    if (nextTerm_ == terms_.end()) phase_ = Phase::Aliases;
    return {};
}

tl::expected<void, Failure> LexiconMerge::mergeAliases(SqlSession& db) {
    auto end = nextAlias_;
    std::vector<const std::string*> keys;
    while (end != aliases_.end() && keys.size() < kStepRows) keys.push_back(&(end++)->first);
    std::vector<LexiconAlias> answered;
    std::int64_t frees = 0;
    std::size_t changed = 0;
    auto merged = inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        answered.clear();
        if (keys.empty()) return {};
        if (auto held = AccountQueries::holdAccount(db, accountId_, sessionHash_); !held) {
            return held;
        }
        auto stored = storedOf<LexiconAlias>(db, accountId_, keys, kAliasSelect, aliasOf);
        if (!stored) return tl::make_unexpected(stored.error());
        std::vector<const LexiconAlias*> writes;
        std::int64_t change = 0;
        frees = 0;
        for (auto it = nextAlias_; it != end; ++it) {
            const auto& [key, pushed] = *it;
            const auto found = stored->find(key);
            // A copy, unlike in mergeTerms, because the outcome can mix both sides: the fields of
            // one and the hits of the other.
            LexiconAlias kept = pushed.entry;
            const int step =
                roomChange(pushed.entry, found == stored->end() ? nullptr : &found->second);
            change += step;
            frees += step < 0 ? 1 : 0;
            if (found == stored->end()) {
                writes.push_back(&pushed.entry);
            } else {
                if (pushed.entry.updatedAt < found->second.updatedAt) kept = found->second;
                kept.hits = std::max(pushed.entry.hits, found->second.hits);
                // Writes the pushed entry and not `kept`, since kAliasConflict does the same
                // mixing in SQL. Stored with stamp 10 and 5 hits, pushed with stamp 8 and 9 hits:
                // `kept` is the stored alias with 9 hits, which differs from the row, and the
                // statement raises hits while leaving the other fields alone.
                if (!sameAlias(kept, found->second)) writes.push_back(&pushed.entry);
            }
            // In that example the pusher is answered too, because its own text and stamp are the
            // older ones.
            if (pushed.repeated || !sameAlias(kept, pushed.entry)) answered.push_back(kept);
        }
        if (auto room = roomFor(db, change, freesLeft_ - frees); !room) return room;
        changed = writes.size();
        return writeBatches(db, accountId_, writes, kAliasColumns, kAliasConflict, 6,
                            [](const LexiconAlias& alias, std::vector<SqlValue>& params) {
                                params.insert(params.end(),
                                              {sqlString(alias.wrong), sqlString(alias.right),
                                               lexiconFlag(alias.approved), alias.hits,
                                               alias.updatedAt, lexiconFlag(alias.deleted)});
                            });
    });
    if (!merged) return merged;
    // These deletions are committed, so later steps may no longer count on them for room.
    freesLeft_ -= frees;
    written_ += changed;
    std::move(answered.begin(), answered.end(), std::back_inserter(answer_.aliases));
    nextAlias_ = end;
    if (nextAlias_ == aliases_.end()) phase_ = Phase::Prune;
    return {};
}

tl::expected<void, Failure> LexiconMerge::pruneDeletions(SqlSession& db) {
    // Deletions travel so that every device drops the entry; past the newest kKeptTombstones of
    // a table the oldest are forgotten. A device that stayed away through that many deletions
    // may bring such an entry back. Counted, not aged: the stamps are the devices' clocks.
    const std::pair<const char*, const char*> tables[] = {{"lexicon_terms", "term"},
                                                          {"lexicon_aliases", "wrong"}};
    auto pruned = inSqlTransaction(db, [&]() -> tl::expected<void, Failure> {
        if (auto held = AccountQueries::holdAccount(db, accountId_, sessionHash_); !held) {
            return held;
        }
        for (const auto& [table, key] : tables) {
            // Used in the outer DELETE and in its subquery alike; both refer to ?1, so the account
            // is bound once.
            const std::string where =
                std::string(" FROM ") + table + " WHERE account_id = ?1 AND deleted = 1";
            auto kept = lexiconCount(db, "SELECT COUNT(*)" + where, {sqlString(accountId_)});
            if (!kept) return tl::make_unexpected(kept.error());
            if (*kept <= kKeptTombstones) continue;
            // With 20,005 deletions stored, the five with the lowest updated_at go. The key as
            // second sort column settles equal stamps, so which rows stay does not depend on the
            // order the database happens to read them in.
            const std::string sql = std::string("DELETE") + where + " AND " + key +
                                    " NOT IN (SELECT " + key + where +
                                    " ORDER BY updated_at DESC, " + key + " DESC LIMIT " +
                                    std::to_string(kKeptTombstones) + ")";
            if (auto done = sqlRun(db, sql, {sqlString(accountId_)}); !done) return done;
        }
        return {};
    });
    // A failure in either table keeps the phase, and the next step goes through both again.
    if (pruned) phase_ = Phase::Count;
    return pruned;
}

tl::expected<void, Failure> LexiconMerge::countRows(SqlSession& db) {
    // Every pushed key has a row now; more rows than those are entries the pusher lacks.
    auto counts = db.query(
        "SELECT (SELECT COUNT(*) FROM lexicon_terms WHERE account_id = ?1), "
        "(SELECT COUNT(*) FROM lexicon_aliases WHERE account_id = ?1)",
        {sqlString(accountId_)});
    if (!counts) return tl::make_unexpected(counts.error());
    if (counts->empty()) return tl::make_unexpected(Failure::error("lexicon count: no row"));
    accountRows_ = std::size_t(sqlInt(counts->front()[0]) + sqlInt(counts->front()[1]));
    scanTerms_ = sqlInt(counts->front()[0]) > std::int64_t(terms_.size());
    scanAliases_ = sqlInt(counts->front()[1]) > std::int64_t(aliases_.size());
    phase_ = Phase::ScanTerms;
    return {};
}

tl::expected<void, Failure> LexiconMerge::scanTerms(SqlSession& db,
                                                    std::vector<LexiconTerm>& part) {
    if (scanTerms_) {
        const std::string limit = " ORDER BY term LIMIT " + std::to_string(kStepRows);
        // Each page continues after the last key of the one before, which needs no offset and no
        // cursor held open between calls. The first page has no such key, so IS NOT NULL completes
        // the condition without limiting it.
        auto rows = scanStarted_ ? db.query(std::string(kTermSelect) + "> ?2" + limit,
                                            {sqlString(accountId_), sqlString(scanAfter_)})
                                 : db.query(std::string(kTermSelect) + "IS NOT NULL" + limit,
                                            {sqlString(accountId_)});
        if (!rows) return tl::make_unexpected(rows.error());
        for (const auto& row : *rows) {
            LexiconTerm term = termOf(row);
            // Pushed keys are left out because the merge steps have already put into answer_
            // whatever the pusher needs to know about them.
            if (!pushedTerm(term.term)) part.push_back(std::move(term));
        }
        // Only a full page can have more behind it. 2500 rows are read as 1024, 1024 and 452; with
        // exactly 2048 a third read finds nothing and ends the scan. The last key is taken from
        // the rows read, not from `part`, which may be empty.
        if (rows->size() == kStepRows) {
            scanStarted_ = true;
            scanAfter_ = sqlText(rows->back()[0]);
            return {};
        }
    }
    // The alias scan shares this flag and scanAfter_; left set, it would start after the last term
    // key and miss the aliases sorted before it.
    scanStarted_ = false;
    phase_ = Phase::ScanAliases;
    return {};
}

tl::expected<void, Failure> LexiconMerge::scanAliases(SqlSession& db,
                                                      std::vector<LexiconAlias>& part) {
    if (scanAliases_) {
        const std::string limit = " ORDER BY wrong LIMIT " + std::to_string(kStepRows);
        auto rows = scanStarted_ ? db.query(std::string(kAliasSelect) + "> ?2" + limit,
                                            {sqlString(accountId_), sqlString(scanAfter_)})
                                 : db.query(std::string(kAliasSelect) + "IS NOT NULL" + limit,
                                            {sqlString(accountId_)});
        if (!rows) return tl::make_unexpected(rows.error());
        for (const auto& row : *rows) {
            LexiconAlias alias = aliasOf(row);
            if (!pushedAlias(alias.wrong)) part.push_back(std::move(alias));
        }
        if (rows->size() == kStepRows) {
            scanStarted_ = true;
            scanAfter_ = sqlText(rows->back()[0]);
            return {};
        }
    }
    // Reached after a short page, or at once when scanAliases_ is false; from here on nextAnswer
    // returns nullopt.
    phase_ = Phase::Done;
    return {};
}

}  // namespace orvel::server
