#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "platform/CancelToken.h"
#include "support/UrlError.h"

namespace orvel {

// The one HTTP exchange every call to the backend makes, and the header set of its hosted
// routes.
class HttpTransport {
  public:
    // An HTTP answer of any status.
    struct Response {
        int status = 0;
        QByteArray body;
        QString protocol;       // "http/1.1" or "h2"
        QByteArray retryAfter;  // the "Retry-After" header as sent, empty when none
    };

    // One POST on a network manager of its own (nothing kept between requests), redirects
    // not followed. A cancelled token aborts it (`cancelled`); the request's transfer timeout,
    // when set, ends it with `timedOut`. Main thread.
    // onSent, when given, runs once the whole body has been handed to the connection.
    static QCoro::Task<tl::expected<Response, UrlErrorCode>> post(
        QNetworkRequest request, QByteArray body, CancelToken cancel = {},
        std::function<void()> onSent = {});
    // The same exchange with another method: "GET" sends no body, "PUT" and others send
    // `body`.
    static QCoro::Task<tl::expected<Response, UrlErrorCode>> send(
        QNetworkRequest request, QByteArray method, QByteArray body, CancelToken cancel = {},
        std::function<void()> onSent = {});

    // The hosted header set: "Authorization" (Bearer), "X-Orvel-Version" and, when a session
    // token is given, "X-Orvel-Session"; the request's timeout becomes 20 s. A bearer or token
    // that is not a header token is left out.
    static void attachHosted(QNetworkRequest& request, const QString& bearer,
                             const std::optional<QString>& session);

    static UrlErrorCode urlErrorCode(QNetworkReply::NetworkError error);

    // The bytes as UTF-8 text, absent when they are not valid UTF-8.
    static std::optional<QString> utf8(const QByteArray& bytes);
};

}  // namespace orvel
