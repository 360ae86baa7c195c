#pragma once

#include <QString>

#include "UrlError.h"

namespace orvel::DictationGate {

// The error of one cloud recognition request.
struct CloudSTTError {
    enum class Kind { url, http, missingCredential, connectTimeout, shortAudio, unreadable };

    Kind kind = Kind::unreadable;
    UrlErrorCode urlCode = UrlErrorCode::unknown;  // meaningful for url
    int status = 0;                                // meaningful for http; 0 = not an HTTP reply
    QString message;                               // meaningful for http: the user-facing text

    static CloudSTTError url(UrlErrorCode code) { return {Kind::url, code, 0, {}}; }
    static CloudSTTError http(int status, QString message) {
        return {Kind::http, UrlErrorCode::unknown, status, std::move(message)};
    }
    static CloudSTTError missingCredential() { return {Kind::missingCredential}; }
    static CloudSTTError connectTimeout() { return {Kind::connectTimeout}; }
    static CloudSTTError shortAudio() { return {Kind::shortAudio}; }
    static CloudSTTError unreadable() { return {Kind::unreadable}; }

    QString errorDescription() const;

    // Equal when the case and its payload are equal; other fields are ignored.
    bool operator==(const CloudSTTError& other) const;
};

// Shown when the install holds no service credential; the install identity uses it too.
QString missingCredentialMessage();

}  // namespace orvel::DictationGate
