#pragma once

#include <string_view>
#include <tl/expected.hpp>

#include "AccountRecords.h"
#include "Failure.h"
#include "SqlSession.h"

namespace orvel::server {

// The dictionary half of the account store, in SQL that SQLite and PostgreSQL both run.
class LexiconQueries {
  public:
    // Rows written by one statement at most, and keys looked up by one.
    static constexpr std::size_t kBatchRows = 256;

    // Merges the incoming dictionary (last writer wins on updatedAt, a tie takes the incoming
    // one, an alias keeps the larger hits) and returns the account's whole dictionary, in one
    // transaction under the account's lock for the session `sessionHash`. A merge that adds
    // entries may not take the dictionary past quotas.lexiconEntries: it is refused with
    // QuotaExceeded before anything is written. The writes go in batches of kBatchRows.
    static tl::expected<Lexicon, Failure> mergeLexicon(SqlSession& db, std::string_view accountId,
                                                       std::string_view sessionHash,
                                                       const Lexicon& incoming,
                                                       const AccountQuotas& quotas);
};

}  // namespace orvel::server
