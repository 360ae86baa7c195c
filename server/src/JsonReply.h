#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvel::server {

// Sets status and a JSON body with Content-Type application/json. Strings that are not valid
// UTF-8 are written with replacement characters instead of throwing.
void replyJson(httplib::Response& res, int status, const nlohmann::json& body);

// {"error": message}. The message is shown to users by some clients: keep it short and free of
// internals.
void replyError(httplib::Response& res, int status, std::string_view message);

// Sends the answer already in `res`, then closes the connection instead of reading the next
// request from it: for a refusal whose body was never read and is still on the wire. (httplib
// 0.11 keeps a connection open whatever the answer says, and closes it only when writing the
// answer fails, so the answer is written by a provider that reports failure once it is sent.)
void closeConnectionAfterReply(httplib::Response& res);

}  // namespace orvel::server
