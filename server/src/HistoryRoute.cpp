#include "HistoryRoute.h"

#include <charconv>
#include <cmath>

#include "AccountJson.h"
#include "AccountRoute.h"
#include "JsonInput.h"
#include "JsonReply.h"
#include "Log.h"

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
        records.push_back(std::move(*record));
    }
    if (auto merged = store_.mergeHistory(req.accountId, req.sessionHash, records); !merged) {
        return AccountRoute::refuseWrite(res, merged.error(),
                                         "the account's history is full (" +
                                             std::to_string(store_.quotas().historyRecords) +
                                             " records); new records stay on this computer",
                                         "history push");
    }
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

void HistoryRoute::pull(const HttpRequest& req, const std::string&, HttpResponse& res) {
    const auto sinceText = req.queryParameter("since");
    const auto since = sinceText ? decimal(*sinceText) : std::nullopt;
    if (!since) return replyError(res, 400, "since must be a decimal number");
    auto page = store_.historyPage(req.accountId, *since, kPageSize);
    if (!page) {
        logLine("history pull: " + page.error().message);
        return replyError(res, 500, "the history could not be read, try again later");
    }
    auto items = nlohmann::json::array();
    for (const auto& record : *page) {
        auto item = AccountJson::historyItem(record);
        if (!item.is_object()) {
            logLine("history pull: a stored record is not a JSON object");
            return replyError(res, 500, "the history could not be read, try again later");
        }
        items.push_back(std::move(item));
    }
    replyJson(res, 200, nlohmann::json{{"items", std::move(items)}});
}

}  // namespace orvel::server
