/*
 * Validates one result label with its metrics and stores it as a row for the admitted
 * installation. The label decides everything: plain ones must come without metrics, the two
 * quality ones need their full set. readMetrics copies only the fields it knows into the row and
 * returns a message when something is wrong, which ends the request with 400 before anything is
 * stored. The version header is read leniently and cannot fail the request.
 */
#include "ResultRoute.h"

#include <algorithm>
#include <array>

#include "Log.h"
#include "RequestGuard.h"
#include "UnixTime.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"

namespace orvel::server {

namespace {

// Labels complete in themselves. Adding one here also makes any metrics sent with it an error.
constexpr std::array kPlainLabels = {
    "verified_success",   "unknown_after_injection", "likely_failed",   "preflight_secure",
    "preflight_grapheme", "preflight_permission",    "preflight_focus",
};

// The metric as a count (0 or more); nullopt when absent or not one.
std::optional<std::int64_t> count(const nlohmann::json& metrics, const char* key) {
    const auto value = integerMember(metrics, key);
    // Zero is a valid count. A negative one turns into nullopt, so the caller reports it just like
    // a missing metric.
    if (!value || *value < 0) return std::nullopt;
    return value;
}

// Fills the metrics of the quality labels; a message when they are incomplete.
std::optional<std::string> readMetrics(const nlohmann::json* metrics, ResultRecord& row) {
    // Reads row.result, so the caller has to set the label first. Here nullopt means success and a
    // string is the error.
    const bool plain =
        std::find(kPlainLabels.begin(), kPlainLabels.end(), row.result) != kPlainLabels.end();
    if (plain) {
        // The pointer is null only when the key is absent, so even an empty object or a null value
        // is refused.
        if (metrics != nullptr) return "this result takes no metrics";
        return std::nullopt;
    }
    // Runs before the label is known to be valid: an unknown label without metrics gets this
    // message, and "unknown result" only when it brings an object.
    if (metrics == nullptr || !metrics->is_object()) return "metrics must be an object";
    if (row.result == "quality_dictation") {
        row.audioMs = count(*metrics, "audio_ms");
        row.finishToInsertMs = count(*metrics, "finish_to_insert_ms");
        row.outputChars = count(*metrics, "output_chars");
        const std::string* route = stringMember(*metrics, "route");
        // Any other route leaves row.route unset, and the completeness test below then refuses the
        // request.
        if (route && (*route == "cloud" || *route == "offline")) row.route = *route;
        if (!row.audioMs || !row.finishToInsertMs || !row.outputChars || !row.route) {
            return "quality_dictation needs audio_ms, finish_to_insert_ms, output_chars and route";
        }
        return std::nullopt;
    }
    if (row.result == "quality_feedback") {
        const std::string* outcome = stringMember(*metrics, "outcome");
        // "corrected" is the single outcome taken; another value stays unset and fails the test
        // below.
        if (outcome && *outcome == "corrected") row.outcome = *outcome;
        row.sourceChars = count(*metrics, "source_chars");
        row.finalChars = count(*metrics, "final_chars");
        row.editDistance = count(*metrics, "edit_distance");
        row.correctedTerms = count(*metrics, "corrected_terms");
        if (!row.outcome || !row.sourceChars || !row.finalChars || !row.editDistance ||
            !row.correctedTerms) {
            return "quality_feedback needs outcome, source_chars, final_chars, edit_distance and "
                   "corrected_terms";
        }
        return std::nullopt;
    }
    return "unknown result";
}

// The client's version header when it looks like one; anything else is not stored.
std::string appVersion(const HttpRequest& req) {
    const std::string version = req.header("X-Orvel-Version");
    // A version that does not fit yields an empty string and the result is still stored.
    // "1.4.0-beta+7" passes, while "1.4 beta" fails on its space.
    if (version.empty() || version.size() > 32) return {};
    for (const char c : version) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
        if (!allowed) return {};
    }
    return version;
}

}  // namespace

void ResultRoute::handle(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    const std::string* label = stringMember(*json, "result");
    if (label == nullptr) return replyError(res, 400, "result must be a string");

    ResultRecord row;
    row.result = *label;
    const auto metrics = json->find("metrics");
    // A missing key is passed as null, which lets readMetrics tell it from metrics that are
    // present but of the wrong type.
    if (auto problem = readMetrics(metrics == json->end() ? nullptr : &*metrics, row)) {
        return replyError(res, 400, *problem);
    }
    // Taken from what the guard put on the request, never from the body, so a client cannot name
    // another installation.
    row.installId = req.installId;
    row.appVersion = appVersion(req);
    if (const auto stored = store_.addResult(row, unixTime()); !stored) {
        // As the account routes answer when the store is down: trying later may help.
        logFailure("result", stored.error());
        return replyError(res, 503, "the result could not be stored, try again later");
    }
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace orvel::server
