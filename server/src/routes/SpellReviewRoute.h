#pragma once

#include "http/HttpMessage.h"

#include <string>

#include "upstream/UpstreamClient.h"

namespace orvel::server {

// POST api/verify-correction {"original", "corrected", "protected": [...]}: an upstream review
// of a user's correction, answered as {"issues": [{"wrong", "right", "why"}]}. Never reports a
// protected term, nor a "wrong" that does not occur in the corrected text.
class SpellReviewRoute {
  public:
    static constexpr std::size_t kMaxProtectedTerms = 2000;

    // `upstream` is null when the server has no key: every review then answers 503.
    SpellReviewRoute(UpstreamClient* upstream, std::string model)
        : upstream_(upstream), model_(std::move(model)) {}

    void handle(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    UpstreamClient* upstream_;
    const std::string model_;
};

}  // namespace orvel::server
