#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "UpstreamClient.h"

namespace orvel::server {

// The status and short message a route answers with when its upstream call did not succeed.
struct RouteFailure {
    int status = 502;
    std::string message;
};

// Maps upstream trouble to what the application expects: a timeout to 504, the upstream's own
// rate limit to 429, anything else that is not a 2xx answer to 502. The upstream status is
// logged; its body is not, since it may quote what the user said.
class UpstreamFailure {
  public:
    // nullopt when the reply is a 2xx answer. `service` names the upstream in the message and
    // the log ("speech service").
    static std::optional<RouteFailure> of(const UpstreamReply& reply, std::string_view service);
};

}  // namespace orvel::server
