/*
 * Carries the portable SQL over one libpq connection. connect hands out a ready session; from then
 * on exec sends plain text, while query prepares a statement on first use, binds its values and
 * copies the result into rows. Both count their successes in one counter, which the pool reads to
 * decide whether lost work may run again. libpq errors pass through pgFailure, which tells a lost
 * connection from a failed statement.
 */
#include "PostgresSession.h"

#include <poll.h>

#include <cmath>
#include <cstdio>

namespace orvel::server {

namespace {

// libpq's message on one line: it writes a hint on a line of its own ("\n\tIs the server
// running...").
std::string oneLine(const char* message) {
    std::string line;
    for (const char* c = message; *c != '\0'; ++c) {
        const bool space = *c == '\n' || *c == '\t' || *c == ' ';
        // Drops leading white space and folds each run into one space, so "refused\n\tIs the
        // server" becomes "refused Is the server".
        if (space && (line.empty() || line.back() == ' ')) continue;
        line.push_back(space ? ' ' : *c);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// A failure on a connection that is gone is the database being unreachable, which the store
// logs itself.
tl::unexpected<Failure> pgFailure(const char* what, PGconn* conn) {
    const auto kind = conn == nullptr || PQstatus(conn) != CONNECTION_OK
                          ? Failure::Kind::Unavailable
                          : Failure::Kind::Error;
    return tl::make_unexpected(
        Failure{kind, std::string("postgresql ") + what + ": " + oneLine(PQerrorMessage(conn))});
}

// A null result has the status PGRES_FATAL_ERROR, and an empty statement one of its own, so
// neither counts as a success.
bool succeeded(const PGresult* result) {
    const auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Doubles as text that reads back to the same value.
std::string doubleText(double value) {
    // Seventeen significant digits are enough to restore any double: 0.1 is sent as
    // 0.10000000000000001. Infinities are spelled out in PostgreSQL's own words instead of being
    // left to printf.
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

tl::expected<std::unique_ptr<PostgresSession>, Failure> PostgresSession::connect(
    const std::string& url) {
    PgHandle conn(PQconnectdb(url.c_str()));
    if (!conn) return tl::make_unexpected(Failure::error("postgresql: out of memory"));
    // A failed connect still returns a handle, which holds the reason; pgFailure must read it
    // before conn goes out of scope.
    if (PQstatus(conn.get()) != CONNECTION_OK) return pgFailure("connect", conn.get());
    std::unique_ptr<PostgresSession> session(new PostgresSession(std::move(conn)));
    // Floats are written shortest-exact, so that every double reads back unchanged.
    // Notices ("already exists, skipping") would go to stderr unasked.
    if (auto set = session->exec("SET extra_float_digits = 3; SET client_min_messages = warning");
        !set) {
        return tl::make_unexpected(set.error());
    }
    // The SET above has already counted as a success, so a new session starts at 1 until
    // resetSuccesses is called.
    return session;
}

bool PostgresSession::healthy() const {
    // Reports what libpq saw at its last use of the socket and asks the server nothing; stillOpen
    // is the check that looks for news.
    return PQstatus(conn_.get()) == CONNECTION_OK;
}

bool PostgresSession::stillOpen() {
    if (!healthy()) return false;
    pollfd pending{PQsocket(conn_.get()), POLLIN, 0};
    if (::poll(&pending, 1, 0) == 0) return true;
    // An idle connection has nothing to say but its end: read it, and libpq marks the
    // connection bad when the server has closed it.
    return PQconsumeInput(conn_.get()) == 1 && healthy();
}

// Takes several statements separated by semicolons, which a prepared statement cannot, and adds
// one success for the whole string.
tl::expected<void, Failure> PostgresSession::exec(const char* sql) {
    PgResult result(PQexec(conn_.get(), sql));
    if (!result || !succeeded(result.get())) return pgFailure("exec", conn_.get());
    ++successes_;
    return {};
}

tl::expected<std::vector<SqlRow>, Failure> PostgresSession::query(
    std::string_view sql, const std::vector<SqlValue>& params) {
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        std::string converted(sql);
        for (char& c : converted) {
            // "VALUES(?1, ?2)" becomes "VALUES($1, $2)". Every question mark is replaced, even
            // inside a literal or an operator, so SQL passed here may use it for placeholders
            // only.
            if (c == '?') c = '$';
        }
        // Names run s0, s1 and so on. The entry is added only once the server has accepted the
        // statement, so a failed prepare leaves its name free for the next attempt.
        const std::string name = "s" + std::to_string(prepared_.size());
        PgResult made(PQprepare(conn_.get(), name.c_str(), converted.c_str(), 0, nullptr));
        if (!made || !succeeded(made.get())) return pgFailure("prepare", conn_.get());
        found = prepared_.emplace(std::string(sql), name).first;
    }

    // values points into texts, so texts gets its full size first: growing it later could move the
    // strings and leave dangling pointers.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const SqlValue& param = params[i];
        if (const auto* text = std::get_if<std::string>(&param)) {
            // PostgreSQL text cannot hold NUL; cutting the value short would store another one.
            if (text->find('\0') != std::string::npos) {
                return tl::make_unexpected(Failure::error("postgresql: a text holds a NUL byte"));
            }
            texts[i] = *text;
        } else if (const auto* number = std::get_if<std::int64_t>(&param)) {
            texts[i] = std::to_string(*number);
        } else if (const auto* real = std::get_if<double>(&param)) {
            texts[i] = doubleText(*real);
        } else {
            // The pointer stays null, which libpq sends as SQL NULL; an empty string has a pointer
            // and arrives as empty text.
            continue;  // NULL
        }
        values[i] = texts[i].c_str();
    }
    PgResult result(PQexecPrepared(conn_.get(), found->second.c_str(),
                                   static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                                   0));
    if (!result || !succeeded(result.get())) return pgFailure("query", conn_.get());
    ++successes_;

    std::vector<SqlRow> rows;
    const int rowCount = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows.reserve(static_cast<std::size_t>(rowCount));
    for (int r = 0; r < rowCount; ++r) {
        SqlRow row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result.get(), r, c)) {
                // PQgetvalue gives an empty string for NULL too, so only PQgetisnull keeps the two
                // apart.
                row.emplace_back();
            } else {
                row.emplace_back(
                    std::string(PQgetvalue(result.get(), r, c),
                                static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

tl::expected<void, Failure> PostgresSession::begin() {
    return exec("BEGIN");
}

tl::expected<void, Failure> PostgresSession::commit() {
    return exec("COMMIT");
}

void PostgresSession::rollback() {
    // The outcome is dropped because the caller could do nothing with it: if the connection is
    // gone, the server ends the transaction by itself.
    PgResult result(PQexec(conn_.get(), "ROLLBACK"));
}

tl::expected<void, Failure> PostgresSession::lockKey(std::string_view key) {
    // The lock has no unlock call: it lasts until the transaction ends, so call this between begin
    // and commit, or it is gone as soon as the statement finishes. Two keys that hash alike merely
    // wait for each other.
    return query("SELECT pg_advisory_xact_lock(hashtextextended(?1, 0))",
                 {SqlValue(std::string(key))})
        .map([](const std::vector<SqlRow>&) {});
}

}  // namespace orvel::server
