#include "HistoryAudioRoute.h"

#include "AccountJson.h"
#include "AccountRoute.h"
#include "Log.h"
#include "UnixTime.h"
#include "WavCheck.h"
#include "http/JsonReply.h"

namespace orvel::server {

namespace {

std::optional<std::string> cloudIdOf(const HttpRequest& req) {
    auto cloudId = req.queryParameter("cloudId");
    if (!cloudId || !AccountJson::isUuid(*cloudId)) return std::nullopt;
    return cloudId;
}

}  // namespace

void HistoryAudioRoute::put(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    const auto cloudId = cloudIdOf(req);
    if (!cloudId) return replyError(res, 400, "cloudId must be a lower-case UUID");
    if (auto problem = WavCheck::formatProblem(body)) return replyError(res, 400, *problem);
    const std::string& accountId = req.accountId;
    const std::string& id = *cloudId;
    if (auto noted =
            store_.noteAudio(accountId, req.sessionHash, id, std::int64_t(body.size()), unixTime(),
                             [this, &accountId, &id, &body](SqlSession& db) {
                                 return audio_.put(db, accountId, id, body);
                             });
        !noted) {
        const auto quotaMb = store_.quotas().audioBytes / (1024 * 1024);
        return AccountRoute::refuseWrite(res, noted.error(),
                                         "the account's audio is full (" + std::to_string(quotaMb) +
                                             " MiB); recordings stay on this computer",
                                         "audio upload");
    }
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

void HistoryAudioRoute::get(const HttpRequest& req, const std::string&, HttpResponse& res) {
    const auto cloudId = cloudIdOf(req);
    if (!cloudId) return replyError(res, 400, "cloudId must be a lower-case UUID");
    auto bytes = audio_.read(req.accountId, *cloudId);
    if (!bytes) {
        logFailure("history audio", bytes.error());
        return replyError(res, 500, "the audio could not be read, try again later");
    }
    if (!*bytes) return replyError(res, 404, "no audio for this record");
    res.status = 200;
    res.setContent(std::move(**bytes), "audio/wav");
}

}  // namespace orvel::server
