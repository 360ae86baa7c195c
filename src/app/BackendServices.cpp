/*
 * Forwards the model's account, update and telemetry calls to the network clients, handing them
 * the parts of one CloudServices bundle. The profile refresh and the manifest fetch return their
 * tasks to the caller, while the credential request and the telemetry sends are started and left
 * to finish alone, so their outcome is not seen here.
 */
#include "app/BackendServices.h"

#include "net/AccountClient.h"
#include "net/RegistrationClient.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "sync/ResultTelemetry.h"
#include "sync/UpdateCheck.h"

namespace orvel {

BackendServices::BackendServices(CloudServices cloud, AccountIdentity& account)
    : cloud_(std::move(cloud)), account_(account) {}

QCoro::Task<void> BackendServices::refreshAccount() {
    // Nothing waits for the credential: a failed registration is tried again at the next
    // start, and until then the hosted features report their missing-credential error.
    QCoro::Task<bool> registering =
        RegistrationClient::obtainCredential(cloud_.install, cloud_.base);
    // A QCoro task starts when called and runs on after its handle is destroyed, so dropping the
    // handle does not cancel the request.
    Q_UNUSED(registering);
    return AccountClient::refresh(&account_);
}

ModelServices::AccountStandards BackendServices::accountStandards() {
    if (const auto& signedIn = account_.account()) return {true, signedIn->email};
    // Reached only with nobody signed in. A binding without a user id gives an empty string.
    const InstallIdentity::Binding binding = cloud_.install->binding();
    return {binding.isBound, binding.boundUserId.value_or(QString())};
}

QCoro::Task<std::optional<QString>> BackendServices::fetchLatestVersion() {
    // Joined as text, so a base path of /v1 becomes /v1/latest.json; resolving it as a relative
    // URL would lose the /v1.
    return UpdateCheck::fetchLatest(QUrl(cloud_.base.toString() + QStringLiteral("/latest.json")));
}

void BackendServices::reportPipelineResult(const QString& result) {
    QCoro::Task<> sending = ResultTelemetry::submit(cloud_.scheduler, cloud_.keychain,
                                                    cloud_.install, cloud_.base, result);
    Q_UNUSED(sending);
}

void BackendServices::reportPipelineMetrics(const QString& result, const QJsonObject& metrics) {
    QCoro::Task<> sending = ResultTelemetry::submit(cloud_.scheduler, cloud_.keychain,
                                                    cloud_.install, cloud_.base, result, metrics);
    Q_UNUSED(sending);
}

}  // namespace orvel
