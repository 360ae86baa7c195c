#pragma once

#include <QString>

#include <QCoroTask>

namespace orvel {

// What the model asks of the account, request, dictionary-rebuild and update
// subsystems. Main thread; none of them fails to its caller.
class ModelServices {
  public:
    struct AccountStandards {
        bool bound = false;
        QString userId;
    };

    virtual ~ModelServices() = default;

    // Fetches the signed-in account's profile; nothing without a session.
    virtual QCoro::Task<void> refreshAccount() = 0;
    // The binding to publish: the signed-in account, else the installation's own.
    virtual AccountStandards accountStandards() = 0;
    // Sends again up to 5 stored requests that never arrived.
    virtual void retryPendingRequests() = 0;
    // At most once per Pacific-time day.
    virtual void runDailyLexiconIfNeeded() = 0;
    // Unless a check runs: fetches the update manifest.
    virtual void refreshUpdateStatus() = 0;
    // The result telemetry word of one dictation.
    virtual void reportPipelineResult(const QString& result) = 0;
    virtual void scheduleAccessibilityRelaunchIfNeeded(const QString& reason) = 0;
};

// The services before their subsystems exist: every call is accepted and does nothing.
class IdleModelServices : public ModelServices {
  public:
    QCoro::Task<void> refreshAccount() override { co_return; }
    AccountStandards accountStandards() override { return {}; }
    void retryPendingRequests() override {}
    void runDailyLexiconIfNeeded() override {}
    void refreshUpdateStatus() override {}
    void reportPipelineResult(const QString&) override {}
    void scheduleAccessibilityRelaunchIfNeeded(const QString&) override {}
};

}  // namespace orvel
