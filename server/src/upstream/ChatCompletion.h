#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "UpstreamClient.h"
#include "UpstreamFailure.h"

namespace orvel::server {

// One call of the upstream chat API that asks for a JSON object.
class ChatCompletion {
  public:
    // Sends the system and user messages and returns the content of the first choice, or the
    // failure the route should answer with.
    static tl::expected<std::string, RouteFailure> run(UpstreamClient& upstream,
                                                       const std::string& model,
                                                       std::string_view system,
                                                       std::string_view user,
                                                       std::string_view service);
};

}  // namespace orvel::server
