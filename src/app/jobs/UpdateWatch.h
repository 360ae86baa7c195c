#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/CancelToken.h"
#include "platform/Scheduler.h"
#include "sync/UpdateCheck.h"

namespace orvel {

class ModelServices;

// The update status the settings show: read from the update manifest 2.5 s after the start and
// every 6 h after, and whenever asked; one check at a time. Owned by the model; main thread.
class UpdateWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(UpdateCheck::Status status READ status NOTIFY statusChanged)

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        ModelServices& services;
    };
    // The news that a newer version is known.
    struct Callbacks {
        std::function<void()> found;
    };

    static constexpr Duration kFirstCheck{2500};
    static constexpr auto kInterval = std::chrono::hours(6);

    UpdateWatch(Ports ports, Callbacks callbacks, QObject* parent = nullptr);
    ~UpdateWatch() override;

    // Starts the checks on their times; they end with stop() or with this object. The loop's
    // task, for an owner that waits for its end.
    QCoro::Task<void> start();
    void stop();
    // Unless a check runs: reads the manifest and publishes what it says.
    void refresh();

    const UpdateCheck::Status& status() const { return status_; }
    // Publishes a status; the checks publish theirs through it.
    void setStatus(UpdateCheck::Status status);

  signals:
    void statusChanged();

  private:
    static QCoro::Task<void> loop(QPointer<UpdateWatch> self, CancelToken token);
    QCoro::Task<void> check();

    Ports ports_;
    Callbacks callbacks_;
    std::optional<CancelToken> loop_;
    UpdateCheck::Status status_;
};

}  // namespace orvel
