#pragma once

#include <QString>

#include "support/UrlError.h"

namespace orvel {

// The error of one cloud recognition request.
struct CloudSttError {
    enum class Kind { url, http, missingCredential, connectTimeout, shortAudio, unreadable };

    Kind kind = Kind::unreadable;
    UrlErrorCode urlCode = UrlErrorCode::unknown;  // meaningful for url
    int status = 0;                                // meaningful for http; 0 = not an HTTP reply
    QString message;                               // meaningful for http: the user-facing text

    static CloudSttError url(UrlErrorCode code) { return {Kind::url, code, 0, {}}; }
    static CloudSttError http(int status, QString message) {
        return {Kind::http, UrlErrorCode::unknown, status, std::move(message)};
    }
    static CloudSttError missingCredential() { return {Kind::missingCredential}; }
    static CloudSttError connectTimeout() { return {Kind::connectTimeout}; }
    static CloudSttError shortAudio() { return {Kind::shortAudio}; }
    static CloudSttError unreadable() { return {Kind::unreadable}; }

    QString errorDescription() const;

    // Equal when the case and its payload are equal; other fields are ignored.
    bool operator==(const CloudSttError& other) const;
};

}  // namespace orvel
