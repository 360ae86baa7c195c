#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>

#include "SqlSession.h"

namespace orvel::server {

struct PgConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgHandle = std::unique_ptr<PGconn, PgConnCloser>;
struct PgResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultCloser>;

// A SqlSession on one PostgreSQL connection: the portable SQL's ?N placeholders become $N, each
// statement is prepared once per connection, values travel as text parameters and cells come
// back as text.
class PostgresSession final : public SqlSession {
  public:
    // Connects; a failure names the reason without repeating the URL, which may hold a password.
    static tl::expected<std::unique_ptr<PostgresSession>, Failure> connect(const std::string& url);

    tl::expected<std::vector<SqlRow>, Failure> query(std::string_view sql,
                                                     const std::vector<SqlValue>& params) override;
    tl::expected<void, Failure> begin() override;
    tl::expected<void, Failure> commit() override;
    void rollback() override;
    tl::expected<void, Failure> lockKey(std::string_view key) override;

    // Runs statements without parameters (the schema).
    tl::expected<void, Failure> exec(const char* sql);

    // False once the connection is lost; the pool then drops it.
    bool healthy() const;
    // Whether an idle connection is still open: a server that ended it (a restart, an
    // administrator, an idle timeout) has said so on the socket, which is read without waiting.
    bool stillOpen();
    // Statements that succeeded since the count was last reset: none means a failed piece of
    // work changed nothing in the database and may run again on another connection.
    int successes() const { return successes_; }
    void resetSuccesses() { successes_ = 0; }

    // The connection itself, for work the portable SQL cannot express (binary values, rows
    // streamed one at a time). The caller leaves it idle, with every result read.
    PGconn* handle() const { return conn_.get(); }

  private:
    explicit PostgresSession(PgHandle conn) : conn_(std::move(conn)) {}

    PgHandle conn_;
    int successes_ = 0;
    std::map<std::string, std::string, std::less<>> prepared_;  // SQL → statement name
};

}  // namespace orvel::server
