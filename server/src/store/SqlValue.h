#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvel::server {

// One bound parameter or result cell of the store's portable SQL. SQLite hands back typed cells;
// PostgreSQL hands back text, which the accessors below convert.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using SqlRow = std::vector<SqlValue>;

bool sqlIsNull(const SqlValue& value);
// 0 / 0.0 / "" for a null cell or one that does not convert.
std::int64_t sqlInt(const SqlValue& value);
double sqlDouble(const SqlValue& value);
std::string sqlText(const SqlValue& value);
// A text parameter.
inline SqlValue sqlString(std::string_view value) {
    return SqlValue(std::string(value));
}

}  // namespace orvel::server
