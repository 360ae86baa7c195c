#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace orvel {

// What the model asks of the account, telemetry and update subsystems. Main thread; none of
// them fails to its caller.
class ModelServices {
  public:
    struct AccountStandards {
        bool bound = false;
        QString userId;
        bool operator==(const AccountStandards&) const = default;
    };

    virtual ~ModelServices() = default;

    // Fetches the signed-in account's profile; nothing without a session.
    virtual QCoro::Task<void> refreshAccount() = 0;
    // The binding to publish: the signed-in account, else the installation's own.
    virtual AccountStandards accountStandards() = 0;
    // The version the update manifest publishes, trimmed; absent on any failure.
    virtual QCoro::Task<std::optional<QString>> fetchLatestVersion() = 0;
    // The result telemetry word of one dictation.
    virtual void reportPipelineResult(const QString& result) = 0;
    // A telemetry record with its metrics: counts and labels, never a text of the dictation.
    virtual void reportPipelineMetrics(const QString& result, const QJsonObject& metrics) = 0;
};

// Services with no backend behind them, for runs that need none: every call is accepted and
// does nothing.
class IdleModelServices : public ModelServices {
  public:
    QCoro::Task<void> refreshAccount() override { co_return; }
    AccountStandards accountStandards() override { return {}; }
    QCoro::Task<std::optional<QString>> fetchLatestVersion() override { co_return std::nullopt; }
    void reportPipelineResult(const QString&) override {}
    void reportPipelineMetrics(const QString&, const QJsonObject&) override {}
};

}  // namespace orvel
