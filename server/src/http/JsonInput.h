#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::server {

// Reading client JSON without exceptions: every accessor answers nullopt or nullptr for a value
// that is absent or of another type.

// Arrays and objects nested deeper than this are refused before any document is built.
constexpr std::size_t kMaxJsonDepth = 64;

// True when the text is well-formed JSON nested at most kMaxJsonDepth deep; builds nothing.
bool isShallowJson(std::string_view text);

// The body as a JSON object; nullopt when it is not JSON (including invalid UTF-8), nested
// deeper than kMaxJsonDepth or not an object.
std::optional<nlohmann::json> parseJsonObject(std::string_view body);

const std::string* stringMember(const nlohmann::json& object, const char* key);
const nlohmann::json* arrayMember(const nlohmann::json& object, const char* key);
const nlohmann::json* objectMember(const nlohmann::json& object, const char* key);
std::optional<bool> boolMember(const nlohmann::json& object, const char* key);

// A JSON integer, or a number with no fractional part, that fits in 64 bits.
std::optional<std::int64_t> integerMember(const nlohmann::json& object, const char* key);

}  // namespace orvel::server
