/*
 * Takes in and serves the WAV recording of a history record, addressed by the caller's account and
 * a cloudId. An upload passes through admitPut, which judges it by its declared length alone, and
 * then put, which checks the bytes that came and stores them. The store keeps the note of the
 * audio and the quota, while the AudioStore keeps the bytes; put joins the two by handing the
 * store a callback that does the writing. A download hands the response a reader to pull from, so
 * get returns before the audio is sent.
 */
#include "HistoryAudioRoute.h"

#include <memory>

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

void refuseAudio(HttpResponse& res, const Failure& failure, const Store& store) {
    // Whole MiB by integer division, so a quota that is not a multiple of 1048576 is told rounded
    // down: 1572864 bytes reads as 1 MiB.
    const auto quotaMb = store.quotas().audioBytes / (1024 * 1024);
    AccountRoute::refuseWrite(res, failure,
                              "the account's audio is full (" + std::to_string(quotaMb) +
                                  " MiB); recordings stay on this computer",
                              "audio upload");
}

}  // namespace

bool HistoryAudioRoute::admitPut(const HttpRequest& req, std::size_t declaredLength,
                                 HttpResponse& res) {
    const auto cloudId = cloudIdOf(req);
    if (!cloudId) {
        replyError(res, 400, "cloudId must be a lower-case UUID");
        return false;
    }
    // A read without the account's lock: the write checks again under it. An upload that cannot
    // be kept is refused before the client sends it.
    if (auto room = store_.audioRoom(req.accountId, *cloudId, std::int64_t(declaredLength));
        !room) {
        refuseAudio(res, room.error(), store_);
        return false;
    }
    return true;
}

void HistoryAudioRoute::put(const HttpRequest& req, const std::string& body, HttpResponse& res) {
    // Parsed again rather than taken over from admitPut, as nothing is carried between the two
    // calls.
    const auto cloudId = cloudIdOf(req);
    if (!cloudId) return replyError(res, 400, "cloudId must be a lower-case UUID");
    if (auto problem = WavCheck::formatProblem(body)) return replyError(res, 400, *problem);
    const std::string& accountId = req.accountId;
    const std::string& id = *cloudId;
    // The callback writes the bytes through the database session that noteAudio passes in, not one
    // of its own. It captures locals of this call by reference, so it must not be kept after
    // noteAudio returns.
    if (auto noted =
            store_.noteAudio(accountId, req.sessionHash, id, std::int64_t(body.size()), unixTime(),
                             [this, &accountId, &id, &body](SqlSession& db) {
                                 return audio_.put(db, accountId, id, body);
                             });
        !noted) {
        return refuseAudio(res, noted.error(), store_);
    }
    replyJson(res, 200, nlohmann::json{{"ok", true}});
}

void HistoryAudioRoute::get(const HttpRequest& req, const std::string&, HttpResponse& res) {
    const auto cloudId = cloudIdOf(req);
    if (!cloudId) return replyError(res, 400, "cloudId must be a lower-case UUID");
    auto opened = audio_.open(req.accountId, *cloudId);
    // Two layers of result: the outer one fails when the audio could not be read (500), the inner
    // one is empty when there is none (404).
    if (!opened) {
        logFailure("history audio", opened.error());
        return replyError(res, 500, "the audio could not be read, try again later");
    }
    if (!*opened) return replyError(res, 404, "no audio for this record");
    // Sent a piece at a time as the client takes it: a client that does not read holds one
    // piece, never the file.
    std::shared_ptr<AudioReader> reader = std::move(*opened);
    res.status = 200;
    res.contentType = "audio/wav";
    res.streamLength = reader->size();
    res.streamBlocks = true;
    res.streamPieceBytes = reader->pieceBytes();
    // The lambda shares ownership of the reader, which keeps it alive after get has returned and
    // until the response lets go of the stream.
    res.stream = [reader]() -> std::optional<std::string> {
        auto piece = reader->next();
        if (!piece) {
            // The 200 is already set by now, so a failed read cannot become an error reply; it is
            // logged and ends the stream with nullopt.
            logFailure("history audio", piece.error());
            return std::nullopt;
        }
        return std::move(*piece);
    };
}

}  // namespace orvel::server
