/*
 * Takes pushed history records into the store and hands stored ones back piece by piece. A push is
 * checked in order: the JSON, the number of records, each record's form and size, then how many
 * share one updatedAt. The first failed check answers the request, and mergeHistory is not
 * reached. A pull fetches its rows up front and moves them into a lambda that makes one piece of
 * JSON text per call, so the lambda uses neither the route nor the store.
 */
#include "HistoryRoute.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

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
    // The number must fill the whole text, so "12x" is refused. from_chars also accepts "inf" and
    // "nan", which the finite check turns away.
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
        // One bad record refuses the whole push, including the good ones before it, since nothing
        // is stored until all have passed.
        auto record = AccountJson::historyRecord(item);
        if (!record) return replyError(res, 400, record.error());
        if (record->json.size() > kMaxRecordBytes) {
            return replyError(res, 400, "a history record may hold at most 128 KB");
        }
        records.push_back(std::move(*record));
    }
    // Checked before the merge rather than inside it: two pushes at once could each pass and
    // together exceed the bound, which the page's row bound still holds.
    auto others = store_.othersSharingUpdatedAt(req.accountId, records);
    if (!others) {
        logLine("history push: " + others.error().message);
        return replyError(res, 500, "the history could not be stored, try again later");
    }
    // Groups the push by exact updatedAt. The sets count a cloudId once even if the push repeats
    // it, and their views point into records, which must stay unchanged while they are in use.
    std::map<double, std::set<std::string_view>> sharing;
    for (const auto& record : records) sharing[record.updatedAt].insert(record.cloudId);
    for (const auto& [updatedAt, cloudIds] : sharing) {
        const auto stored = others->find(updatedAt);
        // With the bound of 40, 3 ids in the push and 37 others stored make 40 and pass; 38 others
        // make 41 and refuse the push.
        const std::int64_t count =
            std::int64_t(cloudIds.size()) + (stored == others->end() ? 0 : stored->second);
        if (count > kMaxSharingUpdatedAt) {
            return replyError(res, 400, "at most 40 history records may share one updatedAt");
        }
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
    // A missing since and a malformed one both end as nullopt and get the same answer.
    const auto since = sinceText ? decimal(*sinceText) : std::nullopt;
    if (!since) return replyError(res, 400, "since must be a decimal number");
    // One row more than a page may hold tells a page that was cut.
    auto page = store_.historyPage(req.accountId, *since, kPageSize, kMaxPageRows + 1);
    if (!page) {
        logLine("history pull: " + page.error().message);
        return replyError(res, 500, "the history could not be read, try again later");
    }
    // The extra row only signals the cut and is dropped, so the client gets kMaxPageRows rows at
    // most.
    if (page->size() > std::size_t(kMaxPageRows)) {
        page->resize(std::size_t(kMaxPageRows));
        logLine("history pull: a page of records sharing one updatedAt was cut at its row bound");
    }
    // The store's rows are all that is held: each item is made as it is written.
    res.status = 200;
    res.contentType = "application/json";
    // Two records A and B come out as {"items":[A then ,B then ]} and after that an empty string.
    // The lambda is mutable because next and done carry the position from one call to the next.
    res.stream = [records = std::move(*page), next = std::size_t(0),
                  done = false]() mutable -> std::optional<std::string> {
        if (done) return std::string();
        // With no records at all, next is still 0 and the opening text was never written, so this
        // single piece holds the whole document.
        if (next == records.size()) {
            done = true;
            return std::string(next == 0 ? "{\"items\":[]}" : "]}");
        }
        const auto item = AccountJson::historyItem(records[next]);
        // Pieces before this one may have been handed out already, so the failure is told by
        // nullopt and not by an error reply.
        if (!item.is_object()) {
            logLine("history pull: a stored record is not a JSON object");
            return std::nullopt;
        }
        std::string piece = next == 0 ? "{\"items\":[" : ",";
        piece += item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // Frees the record just written, so memory shrinks as the stream advances. The slot itself
        // stays, because next and size() still index the vector.
        records[next] = HistoryRecord();
        ++next;
        return piece;
    };
}

}  // namespace orvel::server
