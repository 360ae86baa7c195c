#pragma once

#include "http/HttpMessage.h"

#include <filesystem>
#include <string>

namespace orvel::server {

// The two public pages: GET latest.json (the update manifest) and GET privacy.html.
class SiteRoute {
  public:
    // `latestVersion` wins when set; otherwise <dataDir>/latest.json, read on every request so
    // that a release can be announced without a restart; otherwise this server's own version.
    SiteRoute(std::string latestVersion, std::filesystem::path dataDir)
        : latestVersion_(std::move(latestVersion)), dataDir_(std::move(dataDir)) {}

    void latest(const HttpRequest& req, HttpResponse& res) const;
    void privacy(const HttpRequest& req, HttpResponse& res) const;

  private:
    const std::string latestVersion_;
    const std::filesystem::path dataDir_;
};

}  // namespace orvel::server
