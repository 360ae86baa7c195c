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

    // Judges a PUT from its head, before its body is read: the cloudId, the record and the
    // account's room for `declaredLength` bytes. False with the refusal in `res`.
    bool admitPut(const HttpRequest& req, std::size_t declaredLength, HttpResponse& res);
    void put(const HttpRequest& req, const std::string& body, HttpResponse& res);
    void get(const HttpRequest& req, const std::string& body, HttpResponse& res);

  private:
    Store& store_;
    AudioStore& audio_;
};

}  // namespace orvel::server
