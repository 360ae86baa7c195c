/*
 * Gets the install its service credential: obtainCredential checks what the install already holds,
 * runs one request and hands a valid result back to be kept. The install's registering flag spans
 * the request and the storing, so overlapping calls do not register twice.
 */
#include "RegistrationClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>

#include "HttpTransport.h"
#include "store/InstallIdentity.h"
#include "support/HeaderToken.h"
#include "support/Log.h"

namespace orvel {

QUrl RegistrationClient::endpoint(const QUrl& base) {
    return QUrl(base.toString() + QStringLiteral("/api/install/register"));
}

QCoro::Task<bool> RegistrationClient::obtainCredential(InstallIdentity* install, QUrl base,
                                                       Duration timeout) {
    if (const auto held = install->credential(); held && !held->isEmpty()) co_return true;
    // The caller gets false even if the running registration later succeeds.
    if (install->isRegistering()) co_return false;
    // Set before the first wait, so a call made during it sees the flag.
    install->setRegistering(true);
    QPointer<InstallIdentity> guard(install);

    auto requesting = request(std::move(base), install->installId(), timeout);
    const std::optional<QString> obtained = co_await requesting;
    // The install is gone, and its flag with it, so there is nothing to reset.
    if (!guard) co_return false;
    if (obtained) {
        auto keeping = guard->keepCredential(*obtained);
        co_await std::move(keeping);
        if (!guard) co_return false;
    }
    // Cleared after the storing has ended; earlier, another call could find no credential yet and
    // register again.
    guard->setRegistering(false);
    co_return obtained.has_value();
}

QCoro::Task<std::optional<QString>> RegistrationClient::request(QUrl base, QString installId,
                                                                Duration timeout) {
    QNetworkRequest request(endpoint(base));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("install_id"), installId}})
                                .toJson(QJsonDocument::Compact);
    auto posting = HttpTransport::post(std::move(request), body);
    const auto response = co_await posting;
    if (!response) {
        logEvent("install register failed error=%s",
                 qUtf8Printable(urlErrorDescription(response.error())));
        co_return std::nullopt;
    }
    if (response->status != 200) {
        logEvent("install register failed status=%d", response->status);
        co_return std::nullopt;
    }
    // A body that is not a JSON object gives an undefined value here and is refused by the
    // isString test.
    const QJsonValue credential =
        QJsonDocument::fromJson(response->body).object().value(QStringLiteral("credential"));
    // The credential is later sent in an Authorization header, so one unfit for a header line is
    // refused before it is stored. The log gets the size of the answer, not its content.
    if (!credential.isString() || !isHeaderToken(credential.toString())) {
        logEvent("install register answer unreadable bytes=%d",
                 static_cast<int>(response->body.size()));
        co_return std::nullopt;
    }
    co_return credential.toString();
}

}  // namespace orvel
