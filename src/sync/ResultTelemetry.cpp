#include "ResultTelemetry.h"

#include <QJsonDocument>
#include <QNetworkRequest>

#include <functional>

#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "stt/BackendTransport.h"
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

QCoro::Task<> ResultTelemetry::submit(CloudServices services, QString result,
                                      std::optional<QJsonObject> metrics) {
    const std::optional<QString> credential = services.install->credential();
    if (!credential || credential->isEmpty()) co_return;
    if (*credential == clientToken()) co_return;

    Keychain* keychain = services.keychain;
    std::function<std::optional<QString>()> readSession = [keychain] {
        return AccountIdentity::read(*keychain, QLatin1String(AccountIdentity::service),
                                     QLatin1String(AccountIdentity::sessionAccount));
    };
    auto reading = services.scheduler->offMain<std::optional<QString>>(std::move(readSession));
    const std::optional<QString> session = co_await std::move(reading);

    QNetworkRequest request(endpoint(services.base));
    InstallIdentity::attachHosted(request, *credential, session);
    request.setRawHeader("Content-Type", "application/json");
    auto sending = BackendTransport::post(std::move(request), body(result, metrics));
    const auto response = co_await std::move(sending);
    const QByteArray label = result.toUtf8();
    if (response) {
        logEvent("result telemetry=%s status=%d", label.constData(), response->status);
    } else {
        logEvent("result telemetry=%s failed=%s", label.constData(),
                 qUtf8Printable(urlErrorDescription(response.error())));
    }
}

}  // namespace orvel
