#pragma once

#include "http/HttpMessage.h"

#include <string>

#include "upstream/UpstreamClient.h"

namespace orvel::server {

// POST api/polish: rewrites a transcript in mode "clean", "organize" or "answer" through the
// upstream chat API and answers {"choices": [{"message": {"content": "<answer JSON>"}}]}, the
// content checked against the polish contract first.
class PolishRoute {
  public:
    static constexpr std::size_t kMaxCandidates = 12;

    // `upstream` is null when the server has no key: every polish then answers 503.
    PolishRoute(UpstreamClient* upstream, std::string model)
        : upstream_(upstream), model_(std::move(model)) {}

    void handle(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    UpstreamClient* upstream_;
    const std::string model_;
};

}  // namespace orvel::server
