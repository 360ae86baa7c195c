#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"
#include "SqlSession.h"

namespace orvel::server {

// Where the bytes of history audio live: files in the data folder beside SQLite, or rows of the
// PostgreSQL database, so that processes on several machines need nothing shared but it. Callers
// pass an account id of ours and a checked lower-case UUID as the cloud id. Thread-safe; nothing
// throws.
//
// Writes run inside the account store's transaction on `db`, which holds the account (Store::
// noteAudio, Store::deleteAccountData): a deletion and an upload of one account never interleave,
// and audio kept in the database commits or rolls back with that transaction.
class AudioStore {
  public:
    virtual ~AudioStore() = default;

    // Replaces the audio atomically and durably: a crash leaves the old bytes or the new ones.
    virtual tl::expected<void, Failure> put(SqlSession& db, std::string_view accountId,
                                            std::string_view cloudId, std::string_view bytes) = 0;
    // nullopt when there is no audio for the record.
    virtual tl::expected<std::optional<std::string>, Failure> read(std::string_view accountId,
                                                                   std::string_view cloudId) = 0;
    // Removes all audio of the account.
    virtual tl::expected<void, Failure> removeAccount(SqlSession& db,
                                                      std::string_view accountId) = 0;
};

}  // namespace orvel::server
