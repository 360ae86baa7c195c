#pragma once

#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "Failure.h"
#include "SqlValue.h"

namespace orvel::server {

// One database connection as the account queries use it: SQL with numbered placeholders ?1, ?2,
// … whose values are always bound, never spliced in. Used by one thread at a time.
class SqlSession {
  public:
    virtual ~SqlSession() = default;

    virtual tl::expected<std::vector<SqlRow>, Failure> query(
        std::string_view sql, const std::vector<SqlValue>& params) = 0;
    // A transaction that takes the write lock at once where the database has one.
    virtual tl::expected<void, Failure> begin() = 0;
    virtual tl::expected<void, Failure> commit() = 0;
    virtual void rollback() = 0;
    // Serialises transactions that name the same key until they end, also across processes that
    // share the database; a no-op where transactions are already exclusive.
    virtual tl::expected<void, Failure> lockKey(std::string_view key) = 0;
};

// A statement whose rows are not needed.
inline tl::expected<void, Failure> sqlRun(SqlSession& session, std::string_view sql,
                                          const std::vector<SqlValue>& params) {
    return session.query(sql, params).map([](const std::vector<SqlRow>&) {});
}

// Runs `body` in one transaction: committed when it succeeds, rolled back otherwise.
template <typename Body>
auto inSqlTransaction(SqlSession& session, Body&& body) -> decltype(body()) {
    if (auto begun = session.begin(); !begun) return tl::make_unexpected(std::move(begun.error()));
    auto result = body();
    if (!result) {
        session.rollback();
        return result;
    }
    if (auto committed = session.commit(); !committed) {
        session.rollback();
        return tl::make_unexpected(std::move(committed.error()));
    }
    return result;
}

}  // namespace orvel::server
