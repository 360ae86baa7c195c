/*
 * Reads a cell as the type the caller wants by trying the variant's alternatives in turn, so the
 * same calling code works on typed SQLite cells and on PostgreSQL's text.
 */
#include "SqlValue.h"

#include <charconv>
#include <cstdlib>

namespace orvel::server {

bool sqlIsNull(const SqlValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

// A double loses its fraction, and text counts only as far as its leading integer: "12.7" gives
// 12. Text that starts with no number, or with one out of range, leaves `parsed` at 0.
std::int64_t sqlInt(const SqlValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    if (const auto* real = std::get_if<double>(&value)) return static_cast<std::int64_t>(*real);
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::int64_t parsed = 0;
        std::from_chars(text->data(), text->data() + text->size(), parsed);
        return parsed;
    }
    return 0;
}

double sqlDouble(const SqlValue& value) {
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return double(*number);
    if (const auto* text = std::get_if<std::string>(&value)) {
        // strtod reads "Infinity" and every shortest-exact form PostgreSQL writes.
        return std::strtod(text->c_str(), nullptr);
    }
    return 0.0;
}

// A double gets no text form here: it gives the empty string, as null does.
std::string sqlText(const SqlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return {};
}

}  // namespace orvel::server
