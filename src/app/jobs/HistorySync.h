#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "app/account/SyncAccount.h"
#include "app/dictation/QuietRun.h"
#include "platform/Scheduler.h"

namespace orvel {

class AccountIdentity;
class AudioArchive;
class CorpusStore;
class SettingsBackend;

// The history synchronisation with the account: changed rows go up in batches, recordings the
// account lacks follow, the account's changes come down page by page with the recordings this
// device lacks. Two cursors in the settings remember how far each direction got. Runs never
// fail to the caller: the status line tells. Owned by the model; main thread.
class HistorySync : public QObject {
    Q_OBJECT

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        SettingsBackend& settings;
        CorpusStore& corpus;
        AudioArchive& archive;
        AccountIdentity* account;  // absent: always signed out
    };
    // What it publishes: the status line, whether a run is under way, and that a run got
    // through (the rows may have changed).
    struct Callbacks {
        std::function<void(QString)> setLine;
        std::function<void(bool)> setRunning;
        std::function<void()> synced;
    };

    static constexpr int kPushBatch = 40;
    static constexpr int kFullPage = 40;
    static constexpr Duration kQuiet{700};

    HistorySync(Ports ports, Callbacks callbacks, QObject* parent = nullptr);

    // Shows the standard line and arms one run after the quiet time; a burst of schedules
    // gives one run, and a run already under way goes on.
    void schedule();
    // One run: push, audio uploads, pull with its downloads.
    QCoro::Task<void> run();

  private:
    // The phases of a run; a failure's text, or nothing when the phase got through.
    QCoro::Task<std::optional<QString>> push();
    // Nothing, or the line to show when the account has no room for recordings.
    QCoro::Task<std::optional<QString>> uploadAudio();
    QCoro::Task<std::optional<QString>> pull();
    // The bytes of a pending row's file, or nothing when it can never be sent.
    std::optional<QByteArray> uploadableAudio(const QString& file) const;

    Ports ports_;
    Callbacks callbacks_;
    SyncAccount account_;
    QuietRun quiet_;
};

}  // namespace orvel
