/*
 * Stores the audio of a history record in PostgreSQL as numbered chunks and reads it back in
 * smaller pieces. Writing runs on the caller's session: the old chunks are deleted and the new
 * ones inserted over the same connection, so both belong to the caller's transaction. Reading is
 * split in two: open lists the chunks with their lengths and row versions, and the reader it
 * returns fetches each piece on demand and compares the version again. The bytes themselves are
 * never loaded as a whole when reading.
 */
#include "PostgresAudioStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::server {

namespace {

// Call this before the connection is used again, since PQerrorMessage describes the latest
// operation only. libpq ends its messages with a newline, which is trimmed so that the reason fits
// on one line.
tl::unexpected<Failure> failure(const char* what, PGconn* conn) {
    std::string reason = PQerrorMessage(conn);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return tl::make_unexpected(
        Failure::error(std::string("postgresql audio ") + what + ": " + reason));
}

// libpq returns a null result when it could not build one or send the command, so null counts as a
// failure.
bool commandOk(const PGresult* result) {
    return result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK;
}

// Writes the chunks of `bytes` in the open transaction, each sent straight from `bytes` as a
// binary value.
tl::expected<void, Failure> insertChunks(PGconn* conn, const std::string& accountId,
                                         const std::string& cloudId, std::string_view bytes) {
    // The empty name makes this the connection's unnamed statement, which the next unnamed one
    // replaces, so there is nothing to deallocate. It is parsed once and run for each chunk, and
    // the server infers the parameter types from the columns.
    PgResult prepared(PQprepare(conn, "",
                                "INSERT INTO history_audio_chunks(account_id, cloud_id, seq, data) "
                                "VALUES($1, $2, $3, $4)",
                                0, nullptr));
    if (!commandOk(prepared.get())) return failure("prepare", conn);
    std::size_t seq = 0;
    // Chunks are numbered from 0 and all are full except perhaps the last. Empty `bytes` write no
    // row, and open then answers as if there were no audio.
    for (std::size_t offset = 0; offset < bytes.size();
         offset += PostgresAudioStore::kChunkBytes, ++seq) {
        const std::size_t length = std::min(PostgresAudioStore::kChunkBytes, bytes.size() - offset);
        const std::string seqText = std::to_string(seq);
        const char* values[] = {accountId.c_str(), cloudId.c_str(), seqText.c_str(),
                                bytes.data() + offset};
        // libpq ignores the length of a text parameter and uses that of a binary one. The data can
        // therefore hold zero bytes and needs no terminator, while the three text values must end
        // in one.
        const int lengths[] = {0, 0, 0, int(length)};
        const int formats[] = {0, 0, 0, 1};
        PgResult inserted(PQexecPrepared(conn, "", 4, values, lengths, formats, 0));
        if (!commandOk(inserted.get())) return failure("insert", conn);
    }
    return {};
}

// Reads the audio's chunks a piece at a time, each piece with a connection of its own, taken
// only for that piece: a client that reads slowly never holds one. The chunks are listed in one
// statement, with the transaction that wrote each (xmin); a chunk whose row was written since
// belongs to a newer upload, and the answer is given up rather than mixed.
class ChunkReader final : public AudioReader {
  public:
    struct Chunk {
        std::int64_t seq = 0;
        std::size_t length = 0;
        std::string version;  // the row's xmin
    };

    ChunkReader(PostgresStore& store, std::string accountId, std::string cloudId,
                std::vector<Chunk> chunks)
        : store_(store),
          accountId_(std::move(accountId)),
          cloudId_(std::move(cloudId)),
          chunks_(std::move(chunks)) {
        // The size is fixed from the listing, so it is known before any piece is read.
        for (const auto& chunk : chunks_) size_ += chunk.length;
    }

    std::size_t size() const override { return size_; }
    std::size_t pieceBytes() const override { return PostgresAudioStore::kPieceBytes; }

    // Returns the next piece, or an empty string at the end. A piece never crosses a chunk border:
    // a chunk two and a half pieces long gives two full pieces and a half one, and the next call
    // moves on.
    tl::expected<std::string, Failure> next() override {
        // Zero-length chunks are skipped as well; otherwise an empty piece would look like the
        // end.
        while (chunk_ < chunks_.size() && offset_ >= chunks_[chunk_].length) {
            ++chunk_;
            offset_ = 0;
        }
        if (chunk_ == chunks_.size()) return std::string();
        const Chunk& chunk = chunks_[chunk_];
        const std::size_t length =
            std::min(PostgresAudioStore::kPieceBytes, chunk.length - offset_);
        // The callback returns nothing, so it leaves its result here, while `used` tells whether
        // the connection itself could be used.
        tl::expected<std::string, Failure> outcome = std::string();
        auto used = store_.withConnection([&](PostgresSession& db) {
            const std::string seq = std::to_string(chunk.seq);
            // substring counts from 1; the chunks are stored uncompressed, so only the slices
            // asked for are fetched.
            const std::string from = std::to_string(offset_ + 1);
            const std::string count = std::to_string(length);
            const char* values[] = {accountId_.c_str(), cloudId_.c_str(), seq.c_str(), from.c_str(),
                                    count.c_str()};
            // The final 1 asks for binary results, so the bytes arrive unescaped. Reading xmin in
            // the same SELECT ties the version to exactly these bytes.
            PgResult result(PQexecParams(
                db.handle(),
                "SELECT substring(data from $4::integer for $5::integer), xmin::text "
                "FROM history_audio_chunks WHERE account_id = $1 AND cloud_id = $2 AND seq = $3",
                5, nullptr, values, nullptr, nullptr, 1));
            if (result == nullptr || PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
                outcome = failure("read", db.handle());
                return;
            }
            // Gives up if the row is gone, was written by another transaction or is shorter than
            // listed. An upload deletes and inserts its rows, so it changes xmin even when the
            // audio is the same.
            if (PQntuples(result.get()) != 1 ||
                std::string_view(PQgetvalue(result.get(), 0, 1),
                                 std::size_t(PQgetlength(result.get(), 0, 1))) != chunk.version ||
                std::size_t(PQgetlength(result.get(), 0, 0)) != length) {
                outcome = tl::make_unexpected(
                    Failure::error("postgresql audio: replaced or removed while being read"));
                return;
            }
            outcome = std::string(PQgetvalue(result.get(), 0, 0), length);
        });
        if (!used) return tl::make_unexpected(std::move(used.error()));
        // The position moves only after a successful read, so a call after a failure asks for the
        // same piece again.
        if (outcome) offset_ += length;
        return outcome;
    }

  private:
    // Held by reference, so the store must outlive each reader that open hands out.
    PostgresStore& store_;
    const std::string accountId_;
    const std::string cloudId_;
    const std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;  // within chunks_[chunk_]
};

}  // namespace

tl::expected<void, Failure> PostgresAudioStore::put(SqlSession& db, std::string_view accountId,
                                                    std::string_view cloudId,
                                                    std::string_view bytes) {
    // Inserting needs the raw libpq handle for its binary parameters. Any other kind of session is
    // turned down here, before the old chunks are deleted.
    auto* postgres = dynamic_cast<PostgresSession*>(&db);
    if (postgres == nullptr) {
        return tl::make_unexpected(Failure::error("postgresql audio: not a PostgreSQL session"));
    }
    const std::string account(accountId);
    const std::string cloud(cloudId);
    // The caller's transaction holds the account, so two uploads of one record replace it one
    // after the other, never interleaved chunk by chunk.
    auto removed =
        db.query("DELETE FROM history_audio_chunks WHERE account_id = ?1 AND cloud_id = ?2",
                 {SqlValue(account), SqlValue(cloud)});
    if (!removed) return tl::make_unexpected(std::move(removed.error()));
    // Uses the handle of the session that ran the DELETE; over another connection the insert would
    // fall outside the caller's transaction.
    return insertChunks(postgres->handle(), account, cloud, bytes);
}

tl::expected<std::unique_ptr<AudioReader>, Failure> PostgresAudioStore::open(
    std::string_view accountId, std::string_view cloudId) {
    tl::expected<std::unique_ptr<AudioReader>, Failure> outcome;
    auto used = store_.withConnection([&](PostgresSession& db) {
        // The chunks and their sizes, from the stored values' headers, without reading them.
        auto chunks = db.query(
            "SELECT seq, octet_length(data), xmin::text FROM history_audio_chunks "
            "WHERE account_id = ?1 AND cloud_id = ?2 ORDER BY seq",
            {SqlValue(std::string(accountId)), SqlValue(std::string(cloudId))});
        if (!chunks) {
            outcome = tl::make_unexpected(std::move(chunks.error()));
            return;
        }
        if (chunks->empty()) {
            // No chunks is a success with a null reader, so callers must test the pointer as well
            // as the result.
            outcome = std::unique_ptr<AudioReader>();
            return;
        }
        std::vector<ChunkReader::Chunk> list;
        for (const auto& row : *chunks) {
            // The clamp keeps a negative number from turning into a huge size_t. The rows come
            // ordered by seq, and the reader relies on that order to return the audio from start
            // to end.
            list.push_back({sqlInt(row[0]), std::size_t(std::max<std::int64_t>(0, sqlInt(row[1]))),
                            sqlText(row[2])});
        }
        outcome = std::unique_ptr<AudioReader>(std::make_unique<ChunkReader>(
            store_, std::string(accountId), std::string(cloudId), std::move(list)));
    });
    if (!used) return tl::make_unexpected(std::move(used.error()));
    return outcome;
}

tl::expected<void, Failure> PostgresAudioStore::removeAccount(SqlSession& db,
                                                              std::string_view accountId) {
    // Deletes the chunks of all the account's records on the given session. map drops the empty
    // row list and passes an error through unchanged.
    return db
        .query("DELETE FROM history_audio_chunks WHERE account_id = ?1",
               {SqlValue(std::string(accountId))})
        .map([](const std::vector<SqlRow>&) {});
}

}  // namespace orvel::server
