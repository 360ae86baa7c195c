#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <optional>

#include "platform/CancelToken.h"
#include "stt/CloudSttError.h"
#include "support/Brand.h"
#include "support/UrlError.h"

namespace orvel {

class InstallIdentity;

// The backend's hosted speech and polish routes, their bearer credential, and the one HTTP
// exchange both make.
class BackendTransport {
  public:
    struct Route {
        QUrl url;
        QString bearer;
    };

    // An HTTP answer of any status.
    struct Response {
        int status = 0;
        QByteArray body;
        QString protocol;  // "http/1.1" or "h2"
    };

    static QUrl hostedStt(const QUrl& base = Brand::siteUrl());     // base + "/api/stt"
    static QUrl hostedPolish(const QUrl& base = Brand::siteUrl());  // base + "/api/polish"

    // The speech route with the install's credential, copied under its lock; an absent or
    // empty credential is missingCredential.
    static tl::expected<Route, CloudSttError> stt(const InstallIdentity& install,
                                                  const QUrl& base = Brand::siteUrl());

    // One POST on a network manager of its own (nothing kept between requests), redirects
    // not followed. A cancelled token aborts it (`cancelled`); the request's transfer timeout,
    // when set, ends it with `timedOut`. Main thread.
    static QCoro::Task<tl::expected<Response, UrlErrorCode>> post(QNetworkRequest request,
                                                                  QByteArray body,
                                                                  CancelToken cancel = {});
    // The same exchange with another method: "GET" sends no body, "PUT" and others send
    // `body`.
    static QCoro::Task<tl::expected<Response, UrlErrorCode>> send(QNetworkRequest request,
                                                                  QByteArray method,
                                                                  QByteArray body,
                                                                  CancelToken cancel = {});

    static UrlErrorCode urlErrorCode(QNetworkReply::NetworkError error);

    // The bytes as UTF-8 text, absent when they are not valid UTF-8.
    static std::optional<QString> utf8(const QByteArray& bytes);
};

}  // namespace orvel
