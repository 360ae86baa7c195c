/*
 * Performs one HTTP exchange on a network manager created for it and reduces the result to a
 * Response or an UrlErrorCode. The send coroutine starts the reply, ties the cancel token to it
 * through a shared AbortHandle, waits for the finish, unties the two and reads the reply before
 * the manager is deleted. A status such as 404 counts as an answer; cancelling, timeouts and
 * connection failures become error codes. Callers of hosted routes add their headers with
 * attachHosted before sending.
 */
#include "HttpTransport.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include <atomic>
#include <memory>
#include <mutex>

#include "support/Brand.h"
#include "support/HeaderToken.h"
#include "support/Log.h"

namespace orvel {
namespace {

// Lets a cancel on any thread reach the reply while it exists, and never after.
struct AbortHandle {
    // Guards both fields below, since a cancel may come from another thread while the main thread
    // finishes the exchange.
    std::mutex mutex;
    QNetworkReply* reply = nullptr;
    // Outlives release(), so that send can tell a cancel by its caller from a timeout.
    bool aborted = false;

    void abort() {
        // Held while the call is queued: release() needs the same lock and runs before the reply
        // is scheduled for deletion, so the pointer stays valid here.
        std::lock_guard lock(mutex);
        aborted = true;
        if (!reply) return;
        // Queued: the reply may be deleted only after it has left its own abort().
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    void release() {
        std::lock_guard lock(mutex);
        reply = nullptr;
    }
    bool wasAborted() {
        std::lock_guard lock(mutex);
        return aborted;
    }
};

// Connection and proxy failures: whatever status came before, the exchange did not complete.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Qt numbers connection errors below 100 and proxy errors from 100 to 199, with errors derived
    // from an HTTP status above them. HostNotFoundError (3) is a transport failure,
    // ContentNotFoundError (203, from a 404) is not.
    const int code = static_cast<int>(error);
    return code > 0 && code < 200;
}

}  // namespace

QCoro::Task<tl::expected<HttpTransport::Response, UrlErrorCode>> HttpTransport::post(
    QNetworkRequest request, QByteArray body, CancelToken cancel, std::function<void()> onSent) {
    auto sending =
        send(std::move(request), "POST", std::move(body), std::move(cancel), std::move(onSent));
    co_return co_await std::move(sending);
}

QCoro::Task<tl::expected<HttpTransport::Response, UrlErrorCode>> HttpTransport::send(
    QNetworkRequest request, QByteArray method, QByteArray body, CancelToken cancel,
    std::function<void()> onSent) {
    // A token cancelled beforehand ends the call before a manager or connection exists.
    if (cancel.isCancelled()) co_return tl::unexpected(UrlErrorCode::cancelled);
    // A 3xx therefore comes back as an ordinary Response, and the Authorization header is not
    // carried on to the redirect's target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    // The reply is a child of the manager; both are deleted only once the reply has finished
    // and left its signal handlers.
    auto* manager = new QNetworkAccessManager();
    // The comparison is case-sensitive, and GET drops the body.
    QNetworkReply* reply = method == "GET"    ? manager->get(request)
                           : method == "POST" ? manager->post(request, body)
                           : method == "PUT"  ? manager->put(request, body)
                                              : manager->sendCustomRequest(request, method, body);
    if (onSent) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [reply, onSent = std::move(onSent)](qint64 sent, qint64 total) {
                             // With a body of 1000 bytes, 300 sent returns here and 1000 sent goes
                             // on. A total of 0 or -1 (empty or unknown size) does not count as
                             // sent, so onSent does not run for it.
                             if (total <= 0 || sent < total) return;
                             // Copied: the disconnect ends this lambda and what it holds.
                             const std::function<void()> run = onSent;
                             // Disconnecting before the call keeps onSent to a single run, even if
                             // the progress signal repeats its last value.
                             QObject::disconnect(reply, &QNetworkReply::uploadProgress, nullptr,
                                                 nullptr);
                             run();
                         });
    }
    auto handle = std::make_shared<AbortHandle>();
    // Set before the callback is registered, so a cancel arriving right after registration finds
    // the reply to abort.
    handle->reply = reply;
    const quint64 registration = cancel.onCancel([handle] { handle->abort(); });

    co_await reply;

    // From here a late cancel finds no reply and merely sets the flag. The callback is then taken
    // off the token, which the caller may keep for longer than this exchange.
    handle->release();
    cancel.removeOnCancel(registration);
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool http2 = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    // A 404 is usable although Qt reports an error for it. A connection lost in the middle of a
    // 200 body is not, because its status arrived but the body is incomplete.
    const bool usable = error != QNetworkReply::OperationCanceledError &&
                        !isTransportFailure(error) && status.isValid();
    const QByteArray answer = usable ? reply->readAll() : QByteArray();
    // Deletion waits for the event loop, and no co_await follows, so the reply can still be read
    // for the Retry-After header below.
    manager->deleteLater();

    if (error == QNetworkReply::OperationCanceledError) {
        // Not our abort: the request's own transfer timeout ran out.
        co_return tl::unexpected(handle->wasAborted() ? UrlErrorCode::cancelled
                                                      : UrlErrorCode::timedOut);
    }
    // Also reached when no status came at all; an error outside the mapped ones then becomes
    // `unknown`.
    if (!usable) co_return tl::unexpected(urlErrorCode(error));
    co_return Response{status.toInt(), answer,
                       http2 ? QStringLiteral("h2") : QStringLiteral("http/1.1"),
                       reply->rawHeader("Retry-After")};
}

void HttpTransport::attachHosted(QNetworkRequest& request, const QString& bearer,
                                 const std::optional<QString>& session) {
    // An unfit token costs just its own header, not the request: the backend then decides what to
    // answer. The log gets the length, not the token.
    if (isHeaderToken(bearer)) {
        request.setRawHeader("Authorization", "Bearer " + bearer.toLatin1());
    } else {
        logEvent("hosted bearer left out: not a header token length=%d",
                 static_cast<int>(bearer.size()));
    }
    request.setRawHeader("X-Orvel-Version", Brand::version().toUtf8());
    if (session) {
        if (isHeaderToken(*session)) {
            request.setRawHeader("X-Orvel-Session", session->toLatin1());
        } else {
            logEvent("hosted session left out: not a header token length=%d",
                     static_cast<int>(session->size()));
        }
    }
    request.setTransferTimeout(20'000);
}

// Proxy failures share the codes of their direct counterparts, so callers handle one set. Errors
// Qt derives from an HTTP status fall to the default.
UrlErrorCode HttpTransport::urlErrorCode(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    switch (error) {
        case E::ConnectionRefusedError:
        case E::ProxyConnectionRefusedError:
        case E::ProxyAuthenticationRequiredError:
        case E::UnknownProxyError:
            return UrlErrorCode::cannotConnectToHost;
        case E::RemoteHostClosedError:
        case E::ProxyConnectionClosedError:
            return UrlErrorCode::networkConnectionLost;
        case E::HostNotFoundError:
        case E::ProxyNotFoundError:
            return UrlErrorCode::cannotFindHost;
        case E::TimeoutError:
        case E::ProxyTimeoutError:
            return UrlErrorCode::timedOut;
        // Cannot tell a timeout from an abort, which is why send settles this error itself before
        // it would call here.
        case E::OperationCanceledError:
            return UrlErrorCode::cancelled;
        case E::SslHandshakeFailedError:
            return UrlErrorCode::secureConnectionFailed;
        case E::TemporaryNetworkFailureError:
        case E::NetworkSessionFailedError:
        case E::BackgroundRequestNotAllowedError:
            return UrlErrorCode::notConnectedToInternet;
        case E::TooManyRedirectsError:
        case E::InsecureRedirectError:
        case E::ProtocolFailure:
        case E::ProtocolInvalidOperationError:
            return UrlErrorCode::badServerResponse;
        case E::ProtocolUnknownError:
            return UrlErrorCode::unsupportedUrl;
        default:
            return UrlErrorCode::unknown;
    }
}

std::optional<QString> HttpTransport::utf8(const QByteArray& bytes) {
    // Stateless makes a multi-byte character cut off at the end an error instead of input held
    // back for a next call. ConvertInitialBom keeps a leading byte order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // Decoding happens on the conversion to QString, so hasError() means something only after this
    // line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace orvel
