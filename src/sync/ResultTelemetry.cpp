/*
 * Posts a result label with optional metrics and logs how it went. submit first checks the
 * install's credential, then reads the account session, and only then builds and sends the
 * request; the caller learns nothing of the outcome.
 */
#include "ResultTelemetry.h"

#include <QJsonDocument>
#include <QNetworkRequest>

#include "net/HttpTransport.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "support/Log.h"

#ifndef ORVEL_CLIENT_TOKEN
#error "ORVEL_CLIENT_TOKEN must be defined by the build"
#endif

namespace orvel {

QUrl ResultTelemetry::endpoint(const QUrl& base) {
    return QUrl(base.toString() + QStringLiteral("/api/result"));
}

QString ResultTelemetry::clientToken() {
    return QStringLiteral(ORVEL_CLIENT_TOKEN);
}

QByteArray ResultTelemetry::body(const QString& result, const std::optional<QJsonObject>& metrics) {
    QJsonObject object{{QStringLiteral("result"), result}};
    if (metrics) object.insert(QStringLiteral("metrics"), *metrics);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QCoro::Task<> ResultTelemetry::submit(Scheduler* scheduler, Keychain* keychain,
                                      InstallIdentity* install, QUrl base, QString result,
                                      std::optional<QJsonObject> metrics) {
    // Checked before the keychain is read, so an install that sends nothing causes no read. The
    // credential is copied out here and install is not used after the first suspension.
    const std::optional<QString> credential = install->credential();
    if (!credential || credential->isEmpty()) co_return;
    if (*credential == clientToken()) co_return;

    auto reading = AccountIdentity::readStoredSession(scheduler, keychain);
    const std::optional<QString> session = co_await std::move(reading);

    QNetworkRequest request(endpoint(base));
    HttpTransport::attachHosted(request, *credential, session);
    request.setRawHeader("Content-Type", "application/json");
    auto sending = HttpTransport::post(std::move(request), body(result, metrics));
    const auto response = co_await std::move(sending);
    // Held in a local because the log calls take a bare pointer into its bytes.
    const QByteArray label = result.toUtf8();
    if (response) {
        // The status is logged without being judged: a 500 takes this branch just as a 200 does.
        logEvent("result telemetry=%s status=%d", label.constData(), response->status);
    } else {
        logEvent("result telemetry=%s failed=%s", label.constData(),
                 qUtf8Printable(urlErrorDescription(response.error())));
    }
}

}  // namespace orvel
