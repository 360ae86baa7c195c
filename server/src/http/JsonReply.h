#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "HttpMessage.h"

namespace orvel::server {

// Sets status and a JSON body with Content-Type application/json. Strings that are not valid
// UTF-8 are written with replacement characters instead of throwing.
void replyJson(HttpResponse& res, int status, const nlohmann::json& body);

// {"error": message}. The message is shown to users by some clients: keep it short and free of
// internals.
void replyError(HttpResponse& res, int status, std::string_view message);

}  // namespace orvel::server
