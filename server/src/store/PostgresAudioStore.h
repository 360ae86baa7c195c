#pragma once

#include <cstddef>

#include "AudioStore.h"
#include "PostgresStore.h"

namespace orvel::server {

// History audio in the PostgreSQL database, as rows of at most kChunkBytes each: a file goes in
// one chunk at a time and comes out a piece of a chunk at a time, so that an answer never holds
// it whole, and any process on the database serves any file.
class PostgresAudioStore final : public AudioStore {
  public:
    static constexpr std::size_t kChunkBytes = 1024 * 1024;
    // What a reader returns at a time.
    static constexpr std::size_t kPieceBytes = 256 * 1024;

    explicit PostgresAudioStore(PostgresStore& store) : store_(store) {}

    tl::expected<void, Failure> put(SqlSession& db, std::string_view accountId,
                                    std::string_view cloudId, std::string_view bytes) override;
    tl::expected<std::unique_ptr<AudioReader>, Failure> open(std::string_view accountId,
                                                             std::string_view cloudId) override;
    tl::expected<void, Failure> removeAccount(SqlSession& db, std::string_view accountId) override;

  private:
    PostgresStore& store_;
};

}  // namespace orvel::server
