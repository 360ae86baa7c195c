/*
 * Takes a problem report, checks it field by field and stores it under a fingerprint of the
 * dictation it is about. A body that parses as JSON first spends one unit of the hourly allowance
 * of the client's network, and only then are its fields judged. Evidence is cut down to its known
 * string keys before it is kept. The store decides on the final id and on the quota, and each of
 * its failures becomes a status the client can tell apart.
 */
#include "ReportRoute.h"

#include <array>
#include <tl/expected.hpp>

#include "Log.h"
#include "RequestGuard.h"
#include "Tokens.h"
#include "UnixTime.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"
#include "http/RateLimiter.h"

namespace orvel::server {

namespace {

// The application leaves out what a dictation does not have (a failed one has no processed
// text); only the text that reached the user is always there.
constexpr std::array kRequiredEvidence = {"final_text"};
// Each of these may be absent, but one that is present must be a string; an explicit null is
// refused.
constexpr std::array kOptionalEvidence = {"raw_text",       "normalized_text", "processed_text",
                                          "output_mode",    "polish_state",    "alias_summary",
                                          "prompt_version", "polish_metadata", "user_correction"};

// Errors here take the Report shape, the same one RequestGuard uses when it refuses such a route
// at the head.
void fail(HttpResponse& res, int status, std::string_view message) {
    RequestGuard::refuse(res, ErrorShape::Report, status, message);
}

// The evidence object with its known string keys only; a message when it is malformed.
tl::expected<nlohmann::json, std::string> readEvidence(const nlohmann::json& evidence) {
    if (!evidence.is_object()) return tl::make_unexpected("evidence must be an object");
    // Known keys are copied into a fresh object, so an unknown key is dropped silently rather than
    // refused.
    nlohmann::json kept = nlohmann::json::object();
    for (const char* key : kRequiredEvidence) {
        const std::string* value = stringMember(evidence, key);
        if (value == nullptr) return tl::make_unexpected("evidence needs " + std::string(key));
        if (value->size() > ReportRoute::kMaxTextBytes) {
            return tl::make_unexpected("evidence " + std::string(key) + " is longer than 64 KiB");
        }
        kept[key] = *value;
    }
    for (const char* key : kOptionalEvidence) {
        const auto it = evidence.find(key);
        if (it == evidence.end()) continue;
        if (!it->is_string()) {
            return tl::make_unexpected("evidence " + std::string(key) + " must be a string");
        }
        // get_ref reads the size without copying the string, but throws on another type, so the
        // is_string test has to come first. The size is in bytes: a Chinese character of three
        // UTF-8 bytes counts as three.
        if (it->get_ref<const std::string&>().size() > ReportRoute::kMaxTextBytes) {
            return tl::make_unexpected("evidence " + std::string(key) + " is longer than 64 KiB");
        }
        kept[key] = *it;
    }
    return kept;
}

}  // namespace

bool ReportRoute::isCreatedAt(std::string_view text) {
    // The length is tested first, so that the fixed indexes below stay inside the text.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return false;
    }
    // Reads a fixed run of digits: "07" gives 0, then 0 * 10 + 7 = 7. Any other character gives
    // -1, which lies below each lower bound tested below, so "1a" fails as a month.
    const auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // Each field is ranged by itself, without a calendar, so day 31 passes in any month. Second 60
    // is let through for leap seconds.
    return number(0, 4) >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

void ReportRoute::handle(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return fail(res, 400, "expected a JSON object");
    // Spent before the fields are checked, so a report refused for a bad field still counts
    // against the hour, while a body that is not a JSON object costs nothing.
    const auto allowed = store_.spendAllowance("report:" + clientNetwork(req.clientAddress),
                                               perHour_, 3600, unixTime());
    if (!allowed) {
        logFailure("reports", allowed.error());
        return fail(res, 500, "the report could not be stored, try again later");
    }
    // Two layers: the outer result says whether the store could count at all (500 if not), the
    // inner bool whether the network still has room (429 if not).
    if (!*allowed) {
        res.setHeader("Retry-After", RateLimiter::retryAfter(3600));
        return fail(res, 429,
                    "too many reports: at most " + std::to_string(perHour_) + " per hour");
    }

    ReportRecord report;
    const std::string* app = stringMember(*json, "app");
    const std::string* version = stringMember(*json, "version");
    const std::string* engine = stringMember(*json, "engine");
    const std::string* text = stringMember(*json, "text");
    const std::string* note = stringMember(*json, "note");
    const std::string* kind = stringMember(*json, "kind");
    const std::string* createdAt = stringMember(*json, "created_at");
    const auto localId = integerMember(*json, "local_id");
    // The pointers are gathered first and tested together, so the dereferences below need no test
    // of their own.
    if (!app || !version || !engine || !text || !note || !kind || !createdAt || !localId) {
        return fail(res, 400, "the report is missing fields");
    }
    if (*app != "Orvel") return fail(res, 400, "unknown app");
    if (text->size() > kMaxTextBytes)
        return fail(res, 413, "the report text is longer than 64 KiB");
    if (note->size() > kMaxTextBytes) return fail(res, 413, "the note is longer than 64 KiB");
    if (version->empty() || version->size() > 32) return fail(res, 400, "invalid version");
    if (*engine != "grok" && *engine != "apple" && *engine != "request") {
        return fail(res, 400, "unknown engine");
    }
    if (!isCreatedAt(*createdAt)) return fail(res, 400, "created_at must be YYYY-MM-DDTHH:MM:SSZ");

    const auto evidence = json->find("evidence");
    const bool hasEvidence = evidence != json->end();
    // Kind and evidence have to agree: pipeline_bug requires the evidence key, recognition forbids
    // it. "evidence": null counts as present, and readEvidence then refuses it as not an object.
    if (*kind != (hasEvidence ? "pipeline_bug" : "recognition")) {
        return fail(res, 400, "kind must be pipeline_bug with evidence, recognition without");
    }
    if (hasEvidence) {
        const auto kept = readEvidence(*evidence);
        if (!kept) return fail(res, 400, kept.error());
        // What is stored is the filtered copy, not the object the client sent.
        report.evidenceJson = kept->dump();
    }
    report.app = *app;
    report.version = *version;
    report.engine = *engine;
    report.kind = *kind;
    report.text = *text;
    report.note = *note;
    report.createdAt = *createdAt;
    report.localId = *localId;

    // The dictation a report is about; a new note on it is the same report.
    const std::string fingerprint =
        Tokens::sha256Hex(nlohmann::json::array({report.engine, report.kind, report.createdAt,
                                                 report.localId, report.text})
                              .dump());
    // A failure to draw the random part skips the save and arrives in the same result as a store
    // failure. Version, note and evidence are not in the fingerprint, so a change in them alone
    // still matches the earlier report.
    const auto id = Tokens::randomHex(12).and_then([&](const std::string& random) {
        return store_.saveReport(report, fingerprint, "r-" + random, unixTime(), quotaBytes_);
    });
    // Has to precede the general failure branch, which would otherwise answer 500 and invite a
    // retry that cannot succeed while the quota is used up.
    if (!id && id.error().kind == Failure::Kind::QuotaExceeded) {
        logLine("reports: the report quota is used up; a report was refused");
        return fail(res, 507, "the report inbox is full, please try again in a few days");
    }
    if (!id) {
        logFailure("reports", id.error());
        return fail(res, 500, "the report could not be stored, try again later");
    }
    // The id comes from the store, not from the one drawn above, because a repeated report keeps
    // its first id.
    replyJson(res, 200, nlohmann::json{{"ok", true}, {"id", *id}});
}

}  // namespace orvel::server
