/*
 * Parses request bodies and reads typed members from them without throwing. A missing member and
 * one of the wrong type give the same empty result, so callers need one check for both.
 */
#include "JsonInput.h"

#include <cmath>

namespace orvel::server {

std::optional<nlohmann::json> parseJsonObject(std::string_view body) {
    // The false turns exceptions off: bad syntax yields a discarded value, which is tested next
    // together with arrays and scalars at the top level.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

const std::string* stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    // Points into the object, as the array and object lookups do, so the result is valid only
    // while that object lives unchanged.
    return it->get_ptr<const std::string*>();
}

const nlohmann::json* arrayMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

const nlohmann::json* objectMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<bool> boolMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) {
        // Values above INT64_MAX are held as unsigned, and converting them would give a wrong
        // number.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
            return std::nullopt;
        }
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        // A whole number written as a float is accepted: 3.0 gives 3, while 3.5 gives nullopt. The
        // range test must come before the cast, which is undefined for values that do not fit.
        const double value = it->get<double>();
        // 2^63 itself is out of range, so the bound is exclusive.
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9.2233720368547758e18 &&
            value < 9.2233720368547758e18) {
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

}  // namespace orvel::server
