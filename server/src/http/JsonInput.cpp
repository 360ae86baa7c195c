/*
 * Reads client JSON in two passes: a SAX pass that only counts nesting, then a parse that builds
 * the document. parseJsonObject runs both, and the member accessors each look up one key in the
 * object it gives. Pointers they return lead into that document, so it must outlive them and stay
 * unchanged while they are used.
 */
#include "JsonInput.h"

#include <cmath>

namespace orvel::server {

namespace {

// A SAX pass that builds nothing and stops at the first array or object nested deeper than the
// bound, so that a hostile document costs neither memory nor stack before it is refused.
class DepthCheck : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Returning false stops the parser. The depth is raised before the test, so the 64th level
    // passes and the 65th is refused; end_object and end_array take it down again, so siblings do
    // not add up.
    bool start_object(std::size_t) override { return ++depth_ <= kMaxJsonDepth; }
    bool key(string_t&) override { return true; }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return ++depth_ <= kMaxJsonDepth; }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

  private:
    std::size_t depth_ = 0;
};

}  // namespace

bool isShallowJson(std::string_view text) {
    DepthCheck check;
    // The last two arguments demand that nothing follows the document and that comments count as
    // errors.
    return nlohmann::json::sax_parse(text, &check, nlohmann::json::input_format_t::json, true,
                                     false);
}

std::optional<nlohmann::json> parseJsonObject(std::string_view body) {
    if (!isShallowJson(body)) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value, which the next line
    // must test before the document is used.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

const std::string* stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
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
        // is_number_integer also holds for unsigned values. 9223372036854775808 is one above
        // INT64_MAX and would turn negative in the conversion, so it is refused here.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
            return std::nullopt;
        }
        return it->get<std::int64_t>();
    }
    // 3.0 and 1e3 arrive as floats and give 3 and 1000, while 3.5 fails the trunc test. An integer
    // too long for 64 bits also arrives as a float and fails the range test, which must precede
    // the cast because an out-of-range cast is undefined.
    if (it->is_number_float()) {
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
