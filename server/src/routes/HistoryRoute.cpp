#include "HistoryRoute.h"

#include <charconv>
#include <cmath>

#include "AccountJson.h"
#include "AccountRoute.h"
#include "Log.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"

namespace orvel::server {

namespace {

// A plain decimal such as 0.0 or 1718000000.125, read exactly as strtod would.
std::optional<double> decimal(const std::string& text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void HistoryRoute::push(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    const nlohmann::json* items = arrayMember(*json, "items");
    if (items == nullptr || items->empty() || items->size() > kMaxPushRecords) {
        return replyError(res, 400, "items must hold 1 to 40 records");
    }
    std::vector<HistoryRecord> records;
    records.reserve(items->size());
    for (const auto& item : *items) {
        auto record = AccountJson::historyRecord(item);
        if (!record) return replyError(res, 400, record.error());
        if (record->json.size() > kMaxRecordBytes) {
            return replyError(res, 400, "a history record may hold at most 128 KB");
        }
        records.push_back(std::move(*record));
    }
    const auto turn =
        writes_.begin(req.accountId, AccountWrites::Kind::History, records.size(), res);
    if (!turn) return;
    std::size_t written = 0;
    auto merged = store_.mergeHistory(req.accountId, req.sessionHash, records, &written);
    turn->wrote(written);
    if (!merged) {
        return AccountRoute::refuseWrite(res, merged.error(),
                                         "the account's history is full (" +
                                             std::to_string(store_.quotas().historyRecords) +
                                             " records); new records stay on this computer",
                                         "history push");
    }
    if (*merged == HistoryMerge::CrowdedUpdatedAt) {
        return replyError(res, 400, "at most 40 history records may share one updatedAt");
    }
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

void HistoryRoute::pull(const HttpRequest& req, const std::string&, HttpResponse& res) {
    const auto sinceText = req.queryParameter("since");
    const auto since = sinceText ? decimal(*sinceText) : std::nullopt;
    if (!since) return replyError(res, 400, "since must be a decimal number");
    // One row more than a page may hold tells a page whose last group goes on.
    auto page = store_.historyPage(req.accountId, *since, kPageSize, kMaxPageRows + 1);
    if (!page) {
        // Nothing a client sent makes a read fail: it may ask again once the store answers.
        logFailure("history pull", page.error());
        return AccountRoute::replyUnavailable(res,
                                              "the history could not be read, try again later");
    }
    // A group larger than a page (stored before pushes were held to the group bound) is still
    // sent whole, as the client's cursor passes it, read a page's worth at a time as it is
    // written: held on the I/O thread for a short indexed read, on data no push makes anymore.
    const bool goesOn = page->size() > std::size_t(kMaxPageRows);
    if (goesOn) logLine("history pull: a group sharing one updatedAt is larger than a page");
    res.status = 200;
    res.contentType = "application/json";
    res.stream = [this, accountId = req.accountId, records = std::move(*page),
                  next = std::size_t(0), written = std::size_t(0), groupGoesOn = goesOn,
                  done = false]() mutable -> std::optional<std::string> {
        if (done) return std::string();
        if (next == records.size() && groupGoesOn) {
            const HistoryRecord& last = records.back();
            auto more = store_.historyGroup(accountId, last.updatedAt, last.cloudId, kMaxPageRows);
            if (!more) {
                logLine("history pull: " + more.error().message);
                return std::nullopt;
            }
            groupGoesOn = more->size() == std::size_t(kMaxPageRows);
            if (!more->empty()) {
                records = std::move(*more);
                next = 0;
            }
        }
        if (next == records.size()) {
            done = true;
            return std::string(written == 0 ? "{\"items\":[]}" : "]}");
        }
        const auto item = AccountJson::historyItem(records[next]);
        if (!item.is_object()) {
            logLine("history pull: a stored record is not a JSON object");
            return std::nullopt;
        }
        std::string piece = written == 0 ? "{\"items\":[" : ",";
        piece += item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The last record stays whole: the rest of its group is read after its cloudId.
        if (next + 1 < records.size()) records[next] = HistoryRecord();
        ++next;
        ++written;
        return piece;
    };
}

}  // namespace orvel::server
