#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"
#include "SqlSession.h"

namespace orvel::server {

// One stored audio being read a piece at a time, so that an answer never holds it whole. Used by
// one thread at a time.
class AudioReader {
  public:
    virtual ~AudioReader() = default;
    // The audio's length in bytes, as it was when the reader was made.
    virtual std::size_t size() const = 0;
    // The most one piece holds.
    virtual std::size_t pieceBytes() const = 0;
    // The next piece, "" once everything was read; a failure when it cannot be read, or the
    // audio was replaced or removed meanwhile and what follows would not belong to what came
    // before.
    virtual tl::expected<std::string, Failure> next() = 0;
};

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
    // A reader of the audio as it is now; null when there is no audio for the record.
    virtual tl::expected<std::unique_ptr<AudioReader>, Failure> open(std::string_view accountId,
                                                                     std::string_view cloudId) = 0;
    // The whole audio at once; nullopt when there is none.
    tl::expected<std::optional<std::string>, Failure> read(std::string_view accountId,
                                                           std::string_view cloudId) {
        auto reader = open(accountId, cloudId);
        if (!reader) return tl::make_unexpected(std::move(reader.error()));
        if (!*reader) return std::optional<std::string>();
        std::string bytes;
        bytes.reserve((*reader)->size());
        for (;;) {
            auto piece = (*reader)->next();
            if (!piece) return tl::make_unexpected(std::move(piece.error()));
            if (piece->empty()) return std::optional<std::string>(std::move(bytes));
            bytes += *piece;
        }
    }
    // Removes all audio of the account.
    virtual tl::expected<void, Failure> removeAccount(SqlSession& db,
                                                      std::string_view accountId) = 0;
};

}  // namespace orvel::server
