#include "PostgresAudioStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace orvel::server {

namespace {

tl::unexpected<Failure> failure(const char* what, PGconn* conn) {
    std::string reason = PQerrorMessage(conn);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return tl::make_unexpected(
        Failure::error(std::string("postgresql audio ") + what + ": " + reason));
}

bool commandOk(const PGresult* result) {
    return result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK;
}

// Writes the chunks of `bytes` in the open transaction, each sent straight from `bytes` as a
// binary value.
tl::expected<void, Failure> insertChunks(PGconn* conn, const std::string& accountId,
                                         const std::string& cloudId, std::string_view bytes) {
    PgResult prepared(PQprepare(conn, "",
                                "INSERT INTO history_audio_chunks(account_id, cloud_id, seq, data) "
                                "VALUES($1, $2, $3, $4)",
                                0, nullptr));
    if (!commandOk(prepared.get())) return failure("prepare", conn);
    std::size_t seq = 0;
    for (std::size_t offset = 0; offset < bytes.size();
         offset += PostgresAudioStore::kChunkBytes, ++seq) {
        const std::size_t length = std::min(PostgresAudioStore::kChunkBytes, bytes.size() - offset);
        const std::string seqText = std::to_string(seq);
        const char* values[] = {accountId.c_str(), cloudId.c_str(), seqText.c_str(),
                                bytes.data() + offset};
        const int lengths[] = {0, 0, 0, int(length)};
        const int formats[] = {0, 0, 0, 1};
        PgResult inserted(PQexecPrepared(conn, "", 4, values, lengths, formats, 0));
        if (!commandOk(inserted.get())) return failure("insert", conn);
    }
    return {};
}

// Appends the chunks of the audio to `out`, one row at a time; false when there are none.
tl::expected<bool, Failure> readChunks(PGconn* conn, const std::string& accountId,
                                       const std::string& cloudId, std::string& out) {
    const char* values[] = {accountId.c_str(), cloudId.c_str()};
    if (PQsendQueryParams(conn,
                          "SELECT data FROM history_audio_chunks WHERE account_id = $1 AND "
                          "cloud_id = $2 ORDER BY seq",
                          2, nullptr, values, nullptr, nullptr, 1) != 1) {
        return failure("query", conn);
    }
    const bool single = PQsetSingleRowMode(conn) == 1;
    bool found = false;
    tl::expected<bool, Failure> outcome = false;
    // Every result is read, also after a failure, so that the connection goes back idle.
    while (PgResult result{PQgetResult(conn)}) {
        if (!outcome) continue;
        const auto status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            for (int row = 0; row < PQntuples(result.get()); ++row) {
                out.append(PQgetvalue(result.get(), row, 0),
                           std::size_t(PQgetlength(result.get(), row, 0)));
                found = true;
            }
        } else {
            outcome = failure("read", conn);
        }
    }
    if (!single && outcome) return failure("single-row mode", conn);
    if (!outcome) return outcome;
    return found;
}

}  // namespace

tl::expected<void, Failure> PostgresAudioStore::put(SqlSession& db, std::string_view accountId,
                                                    std::string_view cloudId,
                                                    std::string_view bytes) {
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
    return insertChunks(postgres->handle(), account, cloud, bytes);
}

tl::expected<std::optional<std::string>, Failure> PostgresAudioStore::read(
    std::string_view accountId, std::string_view cloudId) {
    tl::expected<std::optional<std::string>, Failure> outcome;
    auto used = store_.withConnection([&](PostgresSession& db) {
        // The whole size first, so that the answer is allocated once: growing it chunk by chunk
        // would copy it into a buffer twice its size. The sizes come from the stored values'
        // headers, without reading them.
        auto size = db.query(
            "SELECT COALESCE(SUM(octet_length(data)), 0) FROM history_audio_chunks "
            "WHERE account_id = ?1 AND cloud_id = ?2",
            {SqlValue(std::string(accountId)), SqlValue(std::string(cloudId))});
        if (!size) {
            outcome = tl::make_unexpected(std::move(size.error()));
            return;
        }
        std::string bytes;
        if (!size->empty())
            bytes.reserve(std::size_t(std::max<std::int64_t>(0, sqlInt(size->front()[0]))));
        auto found = readChunks(db.handle(), std::string(accountId), std::string(cloudId), bytes);
        if (!found) {
            outcome = tl::make_unexpected(std::move(found.error()));
        } else if (*found) {
            outcome = std::optional<std::string>(std::move(bytes));
        } else {
            outcome = std::optional<std::string>();
        }
    });
    if (!used) return tl::make_unexpected(std::move(used.error()));
    return outcome;
}

tl::expected<void, Failure> PostgresAudioStore::removeAccount(SqlSession& db,
                                                              std::string_view accountId) {
    return db
        .query("DELETE FROM history_audio_chunks WHERE account_id = ?1",
               {SqlValue(std::string(accountId))})
        .map([](const std::vector<SqlRow>&) {});
}

}  // namespace orvel::server
