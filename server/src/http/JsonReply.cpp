/*
 * Fills a response with compact JSON; replyError wraps its message in an object and goes through
 * replyJson, so both share one encoding path.
 */
#include "JsonReply.h"

namespace orvel::server {

void replyJson(HttpResponse& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.setContent(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                   "application/json");
}

void replyError(HttpResponse& res, int status, std::string_view message) {
    replyJson(res, status, nlohmann::json{{"error", message}});
}

}  // namespace orvel::server
