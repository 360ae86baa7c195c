/*
 * Carries one chat request from two messages to the text of the answer. The request is posted
 * through the UpstreamClient, UpstreamFailure turns timeouts and bad statuses into a route
 * failure, and the rest is checked step by step. The model is asked for a JSON object, but its
 * content is returned as plain text, not parsed here.
 */
#include "ChatCompletion.h"

#include <nlohmann/json.hpp>

#include "Log.h"
#include "http/JsonInput.h"

namespace orvel::server {

tl::expected<std::string, RouteFailure> ChatCompletion::run(UpstreamClient& upstream,
                                                            const std::string& model,
                                                            std::string_view system,
                                                            std::string_view user,
                                                            std::string_view service) {
    const nlohmann::json request = {
        {"model", model},
        {"messages", nlohmann::json::array({{{"role", "system"}, {"content", system}},
                                            {{"role", "user"}, {"content", user}}})},
        {"response_format", {{"type", "json_object"}}},
    };
    // Invalid UTF-8 in a message is replaced while dumping; the default handler would throw
    // instead.
    const auto reply =
        upstream.postJson("/v1/chat/completions",
                          request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (auto failure = UpstreamFailure::of(reply, service)) return tl::make_unexpected(*failure);

    // A missing or mistyped level gives null, which the later steps pass on, so one test below
    // covers them all. The empty check must precede front(), which is undefined on an empty array.
    const auto answer = parseJsonObject(reply.body);
    const nlohmann::json* choices = answer ? arrayMember(*answer, "choices") : nullptr;
    const nlohmann::json* message = choices && !choices->empty() && choices->front().is_object()
                                        ? objectMember(choices->front(), "message")
                                        : nullptr;
    const std::string* content = message ? stringMember(*message, "content") : nullptr;
    if (content == nullptr) {
        logLine("upstream " + std::string(service) + ": answer without a message content");
        return tl::make_unexpected(
            RouteFailure{502, std::string(service) + " answered in an unknown form"});
    }
    return *content;
}

}  // namespace orvel::server
