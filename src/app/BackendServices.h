#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

#include "app/ModelServices.h"
#include "stt/CloudServices.h"

namespace orvel {

class AccountIdentity;

// The model's services over the backend: the account session and the installation's binding,
// result telemetry and the update manifest. The objects it is given outlive it. Main thread.
class BackendServices : public ModelServices {
  public:
    // cloud: the scheduler, install identity, keychain and backend origin of the hosted calls.
    BackendServices(CloudServices cloud, AccountIdentity& account);

    // Also obtains the installation's own credential when it holds none, so that hosted
    // requests work from the first start; that request runs beside the account refresh.
    QCoro::Task<void> refreshAccount() override;
    AccountStandards accountStandards() override;
    QCoro::Task<std::optional<QString>> fetchLatestVersion() override;
    // Fire and forget: labels and counts go out, never a text of the dictation.
    void reportPipelineResult(const QString& result) override;
    void reportPipelineMetrics(const QString& result, const QJsonObject& metrics) override;

  private:
    CloudServices cloud_;
    AccountIdentity& account_;
};

}  // namespace orvel
