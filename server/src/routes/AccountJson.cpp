/*
 * Turns untrusted JSON into the records the store takes, and records back into JSON. The parsers
 * check presence, type and permitted values, and stop at the first problem with a message instead
 * of throwing, so a push yields either a complete result or an error. The writers use the same key
 * names as the parsers, so a key renamed on one side must be renamed on the other. Nothing here
 * holds state or touches the store.
 */
#include "AccountJson.h"

#include <array>
#include <cmath>

#include "http/JsonInput.h"

namespace orvel::server {

namespace {

constexpr std::size_t kMaxEmailLength = 254;

// Accepts integers as well as fractions and gives both as double. A missing key, another type and
// a non-finite value all come back as nullopt, so callers need one test for the lot.
std::optional<double> finiteNumber(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Takes the pointer stringMember returns, so a null one simply counts as not allowed and callers
// need no check of their own.
bool oneOf(const std::string* value, std::initializer_list<std::string_view> allowed) {
    if (value == nullptr) return false;
    for (const auto candidate : allowed) {
        if (*value == candidate) return true;
    }
    return false;
}

// Keys a history record may leave out. A key in neither this list nor the required one in
// historyRecord is dropped without an error, so a new optional string must be added here to be
// kept.
constexpr std::array<const char*, 11> kOptionalStrings = {
    "rawText",      "normalizedText", "processedText", "polishState",
    "outputMode",   "aliasSummary",   "promptVersion", "cleanText",
    "organizeText", "answerText",     "insertMethod"};

}  // namespace

std::optional<std::string> AccountJson::email(std::string_view raw) {
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
    if (raw.empty() || raw.size() > kMaxEmailLength) return std::nullopt;
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw) {
        // Bytes outside ASCII fail whether char is signed or not: a signed one is negative and
        // meets the first test, an unsigned one is at least 0x80 and meets the second.
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
        if (std::string_view("<>()[],;:\"\\").find(c) != std::string_view::npos) {
            return std::nullopt;
        }
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    const auto at = out.find('@');
    // The order matters: the search for a second "@" starts at at + 1, which only makes sense once
    // npos is ruled out.
    if (at == 0 || at == std::string::npos || out.find('@', at + 1) != std::string::npos) {
        return std::nullopt;
    }
    const std::string_view domain = std::string_view(out).substr(at + 1);
    const auto dot = domain.find('.');
    if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return std::nullopt;
    return out;
}

// Checks the shape only: dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4,
// 4, 4 and 12. Version and variant digits are not looked at, and upper-case hex is refused, so one
// id has a single spelling.
bool AccountJson::isUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Validates the required keys first, then copies the known keys into a new object that becomes the
// stored JSON. The cloudId and updatedAt also go into the record on their own, beside that text.
tl::expected<HistoryRecord, std::string> AccountJson::historyRecord(const nlohmann::json& item) {
    using Error = tl::unexpected<std::string>;
    if (!item.is_object()) return Error("every item must be an object");
    const std::string* cloudId = stringMember(item, "cloudId");
    if (cloudId == nullptr || !isUuid(*cloudId)) return Error("cloudId must be a lower-case UUID");
    const auto updatedAt = finiteNumber(item, "updatedAt");
    if (!updatedAt || !finiteNumber(item, "createdAt")) {
        return Error("createdAt and updatedAt must be numbers");
    }
    if (!boolMember(item, "deleted")) return Error("deleted must be a boolean");
    if (!oneOf(stringMember(item, "status"), {"ok", "failed"})) {
        return Error("status must be \"ok\" or \"failed\"");
    }
    if (!oneOf(stringMember(item, "engine"), {"grok", "apple"})) {
        return Error("engine must be \"grok\" or \"apple\"");
    }
    if (stringMember(item, "text") == nullptr) return Error("text must be a string");

    nlohmann::json kept = nlohmann::json::object();
    for (const char* key :
         {"cloudId", "createdAt", "updatedAt", "deleted", "status", "engine", "text"}) {
        // at() cannot throw here, since the checks above have established that each of these keys
        // exists. A key added to this list needs such a check too.
        kept[key] = item.at(key);
    }
    for (const char* key : kOptionalStrings) {
        const auto it = item.find(key);
        // An explicit null means the same as a missing key and is not stored.
        if (it == item.end() || it->is_null()) continue;
        if (!it->is_string()) return Error(std::string(key) + " must be a string");
        kept[key] = *it;
    }
    // Tested on the copy, where a present value is known to be a string, so get_ptr cannot give
    // null here.
    const auto outputMode = kept.find("outputMode");
    if (outputMode != kept.end() &&
        !oneOf(outputMode->get_ptr<const std::string*>(), {"raw", "clean", "organize", "answer"})) {
        return Error("outputMode must be raw, clean, organize or answer");
    }
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // handler would throw in the middle of a push.
    return HistoryRecord{*cloudId, *updatedAt,
                         kept.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         false};
}

// Parses without exceptions, so text that is not a JSON object gives a null value, which callers
// must expect. hasAudio is set from the record last and overrides a key of that name in the stored
// text.
nlohmann::json AccountJson::historyItem(const HistoryRecord& record) {
    auto item = nlohmann::json::parse(record.json, nullptr, false);
    if (!item.is_object()) return nlohmann::json();
    item["hasAudio"] = record.hasAudio;
    return item;
}

// One bad entry refuses the whole push, as the entries read so far are discarded with the local
// lexicon. Two empty arrays are valid and give an empty lexicon.
tl::expected<Lexicon, std::string> AccountJson::lexicon(const nlohmann::json& body) {
    using Error = tl::unexpected<std::string>;
    const nlohmann::json* terms = arrayMember(body, "terms");
    const nlohmann::json* aliases = arrayMember(body, "aliases");
    if (terms == nullptr || aliases == nullptr) return Error("terms and aliases must be arrays");
    Lexicon lexicon;
    for (const auto& item : *terms) {
        if (!item.is_object()) return Error("every term must be an object");
        const std::string* term = stringMember(item, "term");
        const std::string* script = stringMember(item, "script");
        const std::string* source = stringMember(item, "source");
        const auto approved = boolMember(item, "approved");
        const auto isProtected = boolMember(item, "protected");
        const auto score = finiteNumber(item, "score");
        const auto updatedAt = finiteNumber(item, "updatedAt");
        const auto deleted = boolMember(item, "deleted");
        // A null script or source is not tested here because oneOf refuses it below, before either
        // pointer is dereferenced.
        if (term == nullptr || !approved || !isProtected || !score || !updatedAt || !deleted) {
            return Error("a term lacks a key or has one of the wrong type");
        }
        // JSON can carry a NUL as an escape, and std::string keeps it, so it has to be looked for
        // explicitly.
        if (term->find('\0') != std::string::npos) return Error("a term holds a NUL character");
        if (!oneOf(script, {"zh", "en"})) return Error("script must be \"zh\" or \"en\"");
        if (!oneOf(source, {"manual", "correction", "speech", "docs"})) {
            return Error("source must be manual, correction, speech or docs");
        }
        lexicon.terms.push_back(LexiconTerm{*term, *script, *source, *approved, *isProtected,
                                            *score, *updatedAt, *deleted});
    }
    for (const auto& item : *aliases) {
        if (!item.is_object()) return Error("every alias must be an object");
        const std::string* wrong = stringMember(item, "wrong");
        const std::string* right = stringMember(item, "right");
        const auto approved = boolMember(item, "approved");
        const auto updatedAt = finiteNumber(item, "updatedAt");
        const auto deleted = boolMember(item, "deleted");
        // The integer test comes first so that a fraction is refused: 3 is accepted, while 3.0
        // parses as a floating-point value and counts as the wrong type.
        const auto hitsIt = item.find("hits");
        const auto hits = hitsIt != item.end() && hitsIt->is_number_integer()
                              ? integerMember(item, "hits")
                              : std::nullopt;
        if (wrong == nullptr || right == nullptr || !approved || !updatedAt || !deleted || !hits) {
            return Error("an alias lacks a key or has one of the wrong type");
        }
        // Neither store would keep a NUL: PostgreSQL text cannot hold one.
        if (wrong->find('\0') != std::string::npos || right->find('\0') != std::string::npos) {
            return Error("an alias holds a NUL character");
        }
        lexicon.aliases.push_back(
            LexiconAlias{*wrong, *right, *approved, *hits, *updatedAt, *deleted});
    }
    return lexicon;
}

// A braced list of pairs that each start with a string becomes a JSON object, not an array. The
// keys match those lexicon() reads, so a term written here can be pushed back unchanged.
nlohmann::json AccountJson::termJson(const LexiconTerm& t) {
    return {{"term", t.term},           {"script", t.script},         {"source", t.source},
            {"approved", t.approved},   {"protected", t.isProtected}, {"score", t.score},
            {"updatedAt", t.updatedAt}, {"deleted", t.deleted}};
}

nlohmann::json AccountJson::aliasJson(const LexiconAlias& a) {
    return {{"wrong", a.wrong}, {"right", a.right},         {"approved", a.approved},
            {"hits", a.hits},   {"updatedAt", a.updatedAt}, {"deleted", a.deleted}};
}

}  // namespace orvel::server
