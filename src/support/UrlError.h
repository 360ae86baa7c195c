#pragma once

#include <QString>

namespace orvel {

// Why a request failed below HTTP (connection, name lookup, deadline, TLS, ...).
enum class UrlErrorCode {
    unknown,
    cancelled,
    badUrl,
    timedOut,
    unsupportedUrl,
    cannotFindHost,
    cannotConnectToHost,
    networkConnectionLost,
    dnsLookupFailed,
    notConnectedToInternet,
    badServerResponse,
    secureConnectionFailed,
    serverCertificateUntrusted,
};

// The system's own description of a code, as the user sees it.
QString urlErrorDescription(UrlErrorCode code);

}  // namespace orvel
