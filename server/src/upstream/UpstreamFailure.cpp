#include "UpstreamFailure.h"

#include "Log.h"

namespace orvel::server {

std::optional<RouteFailure> UpstreamFailure::of(const UpstreamReply& reply,
                                                std::string_view service) {
    const std::string name(service);
    switch (reply.outcome) {
        case UpstreamReply::Outcome::TimedOut:
            logLine("upstream " + name + ": timed out");
            return RouteFailure{504, name + " timed out"};
        case UpstreamReply::Outcome::Unreachable:
            logLine("upstream " + name + ": unreachable or malformed answer");
            return RouteFailure{502, name + " unavailable"};
        case UpstreamReply::Outcome::Answered:
            break;
    }
    if (reply.status >= 200 && reply.status < 300) return std::nullopt;
    logLine("upstream " + name + ": status " + std::to_string(reply.status));
    if (reply.status == 429) return RouteFailure{429, name + " is busy, try again shortly"};
    // 401 and 403 mean our key was refused: the client must not take it for its own
    // credential, so those too are a failure of the upstream.
    return RouteFailure{502, name + " failed"};
}

}  // namespace orvel::server
