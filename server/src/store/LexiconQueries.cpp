/*
 * Merges a pushed dictionary of terms and aliases into an account's stored one and returns the
 * result. The push is first reduced in memory to one entry per key. Then, inside one transaction,
 * the account is held, the quota is checked with reads alone, and terms and then aliases are
 * upserted in batches. The conflict clauses decide in SQL which side wins, so no stored row has to
 * be fetched to compare timestamps. The dictionary is read back last, so the answer shows the rows
 * as the merge left them.
 */
#include "LexiconQueries.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "AccountQueries.h"

namespace orvel::server {

namespace {

// Flags are bound as the integers 0 and 1 and read back in mergeLexicon as sqlInt(...) != 0.
SqlValue lexiconFlag(bool value) {
    return SqlValue(std::int64_t(value ? 1 : 0));
}

// Takes the count from the first column of the first row. A result without rows reads as 0, while
// a failed query is passed on as a Failure, so an error cannot pass for an empty table.
tl::expected<std::int64_t, Failure> lexiconCount(SqlSession& db, const std::string& sql,
                                                 const std::vector<SqlValue>& params) {
    auto rows = db.query(sql, params);
    if (!rows) return tl::make_unexpected(rows.error());
    return rows->empty() ? 0 : sqlInt(rows->front()[0]);
}

// ", (?n, ?n+1, …)" placeholders for one row of `columns` values after `first` - 1 bound ones;
// ?1 is always the account.
std::string rowPlaceholders(std::size_t first, std::size_t columns) {
    // A call with first = 2 and columns = 3 gives "(?1, ?2, ?3, ?4)".
    std::string row = "(?1";
    for (std::size_t i = 0; i < columns; ++i) row += ", ?" + std::to_string(first + i);
    return row + ")";
}

// The sizes a run of `rows` rows is written in: kBatchRows at a time, the rest in powers of
// two, so that the statements (which SQLite keeps prepared) come in a few shapes only.
std::vector<std::size_t> batchSizes(std::size_t rows) {
    // 700 rows give 256, 256, 128, 32, 16, 8 and 4. Halving 256 can reach 1, so the last rows
    // always fit a size. No rows give no sizes, and writeBatches then runs no statement.
    std::vector<std::size_t> sizes;
    while (rows > 0) {
        std::size_t size = LexiconQueries::kBatchRows;
        while (size > rows) size /= 2;
        sizes.push_back(size);
        rows -= size;
    }
    return sizes;
}

// Whether more than `room` of the pushed keys are new to the account. They are looked up
// kBatchRows at a time (a short batch repeats its last key, which counts once), and the lookup
// stops as soon as the answer is certain: a flood of new keys costs one batch.
tl::expected<bool, Failure> addsMoreThan(SqlSession& db, std::string_view accountId,
                                         const std::vector<const std::string*>& termKeys,
                                         const std::vector<const std::string*>& aliasKeys,
                                         std::int64_t room) {
    // The final number of new keys lies between fresh and fresh + unseen, and each batch narrows
    // that range. The keys must be distinct, which the maps in mergeLexicon ensure: a stored key
    // listed twice would match one row but be looked up as two, and so count once as new.
    std::int64_t fresh = 0;
    auto unseen = std::int64_t(termKeys.size() + aliasKeys.size());
    const std::pair<const char*, const std::vector<const std::string*>*> tables[] = {
        {"lexicon_terms WHERE account_id = ?1 AND term", &termKeys},
        {"lexicon_aliases WHERE account_id = ?1 AND wrong", &aliasKeys}};
    for (const auto& [where, keys] : tables) {
        // The list has kBatchRows placeholders, ?2 to ?257, however many keys there are, so each
        // table needs one statement text.
        std::string sql = std::string("SELECT COUNT(*) FROM ") + where + " IN (?2";
        for (std::size_t i = 1; i < LexiconQueries::kBatchRows; ++i) {
            sql += ", ?" + std::to_string(i + 2);
        }
        sql += ")";
        for (std::size_t from = 0; from < keys->size(); from += LexiconQueries::kBatchRows) {
            // With room for 10 and 300 term keys, a first batch that finds 250 known leaves fresh
            // at 6 and unseen at 44. As 50 is over 10 and 6 is not, the second batch is needed; if
            // it finds 42 of its 44 keys, fresh ends at 8 and the push fits.
            if (fresh > room) return true;
            if (fresh + unseen <= room) return false;
            std::vector<SqlValue> params{sqlString(accountId)};
            for (std::size_t i = 0; i < LexiconQueries::kBatchRows; ++i) {
                params.push_back(sqlString(*(*keys)[std::min(from + i, keys->size() - 1)]));
            }
            auto known = lexiconCount(db, sql, params);
            if (!known) return tl::make_unexpected(known.error());
            // The repeats that pad a short batch are left out here, since COUNT(*) counts stored
            // rows and not list items. Rows flagged deleted are matched as well, so bringing one
            // back is not a new entry.
            const auto looked =
                std::int64_t(std::min(LexiconQueries::kBatchRows, keys->size() - from));
            fresh += looked - *known;
            unseen -= looked;
        }
    }
    // Judges the last batch, which no check inside the loop has seen.
    return fresh > room;
}

// The account comes first, then the eight values in the order in which mergeLexicon's term lambda
// pushes them. A new column needs a change here, in the conflict clause, in the lambda and in the
// count given to writeBatches.
constexpr const char* kTermColumns =
    "INSERT INTO lexicon_terms(account_id, term, script, source, approved, is_protected, score, "
    "updated_at, deleted) VALUES ";
// An older write fails the WHERE and leaves the stored row whole, without an error. A stored
// updated_at of 100 gives way to 100 or 101 but not to 99.
constexpr const char* kTermConflict =
    " ON CONFLICT(account_id, term) DO UPDATE SET script = excluded.script, "
    "source = excluded.source, approved = excluded.approved, "
    "is_protected = excluded.is_protected, score = excluded.score, "
    "updated_at = excluded.updated_at, deleted = excluded.deleted "
    "WHERE excluded.updated_at >= lexicon_terms.updated_at";
// The account and six values. The alias conflict clause has no WHERE, because an older push must
// still be able to raise hits, so each other column picks its side with a CASE. These expressions
// all read the row as it was before the update, so assigning updated_at does not sway the rest.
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
// by `values` after the account.
template <typename Row, typename Values>
tl::expected<void, Failure> writeBatches(SqlSession& db, std::string_view accountId,
                                         const std::vector<const Row*>& rows, const char* head,
                                         const char* tail, std::size_t columns, Values values) {
    std::size_t next = 0;
    for (const std::size_t size : batchSizes(rows.size())) {
        std::string sql = head;
        std::vector<SqlValue> params{sqlString(accountId)};
        params.reserve(1 + size * columns);
        for (std::size_t i = 0; i < size; ++i) {
            // The account is already in params, so size() + 1 is the next free number: with eight
            // columns the first row takes ?2 to ?9 and the second ?10 to ?17. The values callback
            // must append exactly `columns` values, or the numbers of later rows no longer match
            // their bindings.
            sql += (i == 0 ? "" : ", ") + rowPlaceholders(params.size() + 1, columns);
            values(*rows[next + i], params);
        }
        sql += tail;
        // Stops at the first failed batch. Earlier batches have run by then, so keeping or undoing
        // them is a matter for the surrounding transaction.
        if (auto written = sqlRun(db, sql, params); !written) return written;
        next += size;
    }
    return {};
}

}  // namespace

tl::expected<Lexicon, Failure> LexiconQueries::mergeLexicon(SqlSession& db,
                                                            std::string_view accountId,
                                                            std::string_view sessionHash,
                                                            const Lexicon& incoming,
                                                            const AccountQuotas& quotas) {
    // One entry per key, as applying the push's entries one by one would leave it: the newest
    // (the later one of equals), an alias with the most hits of all. In key order, so that
    // concurrent merges lock rows in one order.
    std::map<std::string_view, LexiconTerm> terms;
    for (const auto& term : incoming.terms) {
        // The key views text inside `incoming`, which outlives the map, and stays valid when the
        // value is replaced. The upsert depends on unique keys too: PostgreSQL rejects an ON
        // CONFLICT DO UPDATE that would touch one row twice.
        auto [it, fresh] = terms.emplace(term.term, term);
        if (!fresh && term.updatedAt >= it->second.updatedAt) it->second = term;
    }
    std::map<std::string_view, LexiconAlias> aliases;
    for (const auto& alias : incoming.aliases) {
        auto [it, fresh] = aliases.emplace(alias.wrong, alias);
        if (fresh) continue;
        // Taken before the entry may be overwritten. An alias with 5 hits at time 100 followed by
        // one with 3 hits at time 200 ends up with the second one's text and 5 hits.
        const std::int64_t hits = std::max(it->second.hits, alias.hits);
        if (alias.updatedAt >= it->second.updatedAt) it->second = alias;
        it->second.hits = hits;
    }
    std::vector<const LexiconTerm*> termRows;
    std::vector<const std::string*> termKeys;
    // The pointers lead into the map's nodes, so the maps must stay unchanged until the writes are
    // done.
    for (const auto& [key, term] : terms) {
        termRows.push_back(&term);
        termKeys.push_back(&term.term);
    }
    std::vector<const LexiconAlias*> aliasRows;
    std::vector<const std::string*> aliasKeys;
    for (const auto& [key, alias] : aliases) {
        aliasRows.push_back(&alias);
        aliasKeys.push_back(&alias.wrong);
    }
    const auto pushed = std::int64_t(termRows.size() + aliasRows.size());

    return inSqlTransaction(db, [&]() -> tl::expected<Lexicon, Failure> {
        // The account is held before the count, so that another merge for it cannot add entries
        // between the count and the writes.
        if (auto held = AccountQueries::holdAccount(db, accountId, sessionHash); !held) {
            return tl::make_unexpected(held.error());
        }
        // Checked before anything is written: a push that cannot be kept costs reads only.
        auto before = lexiconCount(db,
                                   "SELECT (SELECT COUNT(*) FROM lexicon_terms WHERE account_id = "
                                   "?1) + (SELECT COUNT(*) FROM lexicon_aliases WHERE "
                                   "account_id = ?1)",
                                   {sqlString(accountId)});
        if (!before) return tl::make_unexpected(before.error());
        // Treating each pushed key as new gives an upper bound, and the lookup runs only if that
        // bound passes the quota. With a quota of 1000, 990 stored and 20 pushed, up to 10 keys
        // may be new. With 1005 stored the room is 0, and a single new key refuses the push.
        if (*before + pushed > quotas.lexiconEntries) {
            // A dictionary over its quota may still change its entries, never gain one.
            auto over = addsMoreThan(db, accountId, termKeys, aliasKeys,
                                     std::max<std::int64_t>(0, quotas.lexiconEntries - *before));
            if (!over) return tl::make_unexpected(over.error());
            if (*over) {
                return tl::make_unexpected(
                    Failure{Failure::Kind::QuotaExceeded, "the dictionary quota is used up"});
            }
        }
        if (auto written = writeBatches(
                db, accountId, termRows, kTermColumns, kTermConflict, 8,
                [](const LexiconTerm& term, std::vector<SqlValue>& params) {
                    params.insert(params.end(), {sqlString(term.term), sqlString(term.script),
                                                 sqlString(term.source), lexiconFlag(term.approved),
                                                 lexiconFlag(term.isProtected), term.score,
                                                 term.updatedAt, lexiconFlag(term.deleted)});
                });
            !written) {
            return tl::make_unexpected(written.error());
        }
        if (auto written = writeBatches(
                db, accountId, aliasRows, kAliasColumns, kAliasConflict, 6,
                [](const LexiconAlias& alias, std::vector<SqlValue>& params) {
                    params.insert(params.end(), {sqlString(alias.wrong), sqlString(alias.right),
                                                 lexiconFlag(alias.approved), alias.hits,
                                                 alias.updatedAt, lexiconFlag(alias.deleted)});
                });
            !written) {
            return tl::make_unexpected(written.error());
        }
        Lexicon merged;
        // There is no filter on deleted: entries flagged so come back with their flag, and they
        // count toward the quota as well.
        auto termTable = db.query(
            "SELECT term, script, source, approved, is_protected, score, updated_at, deleted "
            "FROM lexicon_terms WHERE account_id = ?1 ORDER BY term",
            {sqlString(accountId)});
        if (!termTable) return tl::make_unexpected(termTable.error());
        for (const auto& row : *termTable) {
            // The braces fill the fields by position, so the SELECT list and the struct must keep
            // the same order.
            merged.terms.push_back(LexiconTerm{
                sqlText(row[0]), sqlText(row[1]), sqlText(row[2]), sqlInt(row[3]) != 0,
                sqlInt(row[4]) != 0, sqlDouble(row[5]), sqlDouble(row[6]), sqlInt(row[7]) != 0});
        }
        auto aliasTable = db.query(
            "SELECT wrong, right_text, approved, hits, updated_at, deleted "
            "FROM lexicon_aliases WHERE account_id = ?1 ORDER BY wrong",
            {sqlString(accountId)});
        if (!aliasTable) return tl::make_unexpected(aliasTable.error());
        for (const auto& row : *aliasTable) {
            merged.aliases.push_back(LexiconAlias{sqlText(row[0]), sqlText(row[1]),
                                                  sqlInt(row[2]) != 0, sqlInt(row[3]),
                                                  sqlDouble(row[4]), sqlInt(row[5]) != 0});
        }
        return merged;
    });
}

}  // namespace orvel::server
