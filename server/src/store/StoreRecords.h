#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel::server {

// One problem report or request to the maker, as validated by its route.
struct ReportRecord {
    std::string app;
    std::string version;
    std::string engine;
    std::string kind;
    std::string text;
    std::string note;
    std::optional<std::string> evidenceJson;  // the evidence object, re-serialised
    std::string createdAt;                    // "YYYY-MM-DDTHH:MM:SSZ" as the client sent it
    std::int64_t localId = 0;
};

// One result-telemetry row: the label and the known numeric metrics, never any text the user
// dictated.
struct ResultRecord {
    std::string installId;
    std::string appVersion;  // empty when the client sent none usable
    std::string result;
    // quality_dictation
    std::optional<std::int64_t> audioMs;
    std::optional<std::int64_t> finishToInsertMs;
    std::optional<std::int64_t> outputChars;
    std::optional<std::string> route;
    // quality_feedback
    std::optional<std::string> outcome;
    std::optional<std::int64_t> sourceChars;
    std::optional<std::int64_t> finalChars;
    std::optional<std::int64_t> editDistance;
    std::optional<std::int64_t> correctedTerms;
};

}  // namespace orvel::server
