#pragma once

#include <string>

#include "http/HttpMessage.h"
#include "store/AudioStore.h"
#include "store/Store.h"

namespace orvel::server {

// The audio of history records, PUT and GET by cloudId.
class HistoryAudioRoute {
  public:
    static constexpr std::size_t kMaxBodyBytes = 26'214'400;

    HistoryAudioRoute(Store& store, AudioStore& audio) : store_(store), audio_(audio) {}

    void put(const HttpRequest& req, const std::string& body, HttpResponse& res);
    void get(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
    AudioStore& audio_;
};

}  // namespace orvel::server
