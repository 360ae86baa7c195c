/*
 * Fills httplib responses with JSON, and can rework a finished reply so that its connection
 * closes. closeConnectionAfterReply takes over the body and type already set, so it has to come
 * last.
 */
#include "JsonReply.h"

#include <memory>
#include <string>

namespace orvel::server {

void replyJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.headers.erase("Content-Type");
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
}

void replyError(httplib::Response& res, int status, std::string_view message) {
    replyJson(res, status, nlohmann::json{{"error", message}});
}

void closeConnectionAfterReply(httplib::Response& res) {
    // The provider runs after this function has returned, so it shares ownership of the body.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    // Read before the erase below, since the provider needs the same type.
    const std::string contentType = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    res.set_header("Connection", "close");
    res.set_content_provider(body->size(), contentType,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(body->data() + offset, length);
                                 return false;
                             });
}

}  // namespace orvel::server
