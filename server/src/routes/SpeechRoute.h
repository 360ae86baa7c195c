#pragma once

#include "http/HttpMessage.h"

#include <string>

#include "upstream/LocalRecognizer.h"
#include "upstream/UpstreamClient.h"

namespace orvel::server {

// POST api/stt: a multipart speech upload, recognised by the upstream speech API or, on a
// server set up for it, by the local recognizer. Answers {"text", "words"}.
class SpeechRoute {
  public:
    // `upstream` is null when the server has no key; `recognizer` is null unless speech is
    // recognised locally. `upstreamModel` replaces the model the client names.
    SpeechRoute(UpstreamClient* upstream, LocalRecognizer* recognizer, std::string upstreamModel)
        : upstream_(upstream), recognizer_(recognizer), upstreamModel_(std::move(upstreamModel)) {}

    void handle(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    UpstreamClient* upstream_;
    LocalRecognizer* recognizer_;
    const std::string upstreamModel_;
};

}  // namespace orvel::server
