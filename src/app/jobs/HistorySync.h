#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "app/account/SyncAccount.h"
#include "app/dictation/QuietRun.h"
#include "platform/Scheduler.h"
#include "sync/RequestFailure.h"

namespace orvel {

class AccountIdentity;
class AudioArchive;
class CorpusStore;
class SettingsBackend;

// The history synchronisation with the account: changed rows go up in batches, recordings the
// account lacks follow, the account's changes come down page by page with the recordings this
// device lacks. Two cursors in the settings remember how far each direction got. Runs never
// fail to the caller: the status line tells. An account that turns a run away for now (429,
// 503) is asked again, by itself, once its "Retry-After" has passed. Owned by the model; main
// thread.
class HistorySync : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString line READ line NOTIFY lineChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        SettingsBackend& settings;
        CorpusStore& corpus;
        AudioArchive& archive;
        AccountIdentity* account;  // absent: always signed out
    };
    // What it tells: that a run got through (the rows may have changed).
    struct Callbacks {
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

    // The status line: signed out, under way, or how the last run ended.
    const QString& line() const { return line_; }
    // Whether a run is under way.
    bool running() const { return running_; }

  signals:
    void lineChanged();
    // Each time the line is put up, changed or not: each schedule shows it again.
    void lineShown(const QString& line);
    void runningChanged();

  private:
    void setLine(QString line);
    void setRunning(bool on);
    // Keeps the wait of a busy account's refusal for the end of the run.
    void noteBusy(const RequestFailure& failure);

    // The phases of a run; a failure's text, or nothing when the phase got through.
    QCoro::Task<std::optional<QString>> push();
    // Nothing, or the line to show when the account has no room for recordings.
    QCoro::Task<std::optional<QString>> uploadAudio();
    QCoro::Task<std::optional<QString>> pull();
    // The bytes of a pending row's file, or nothing when it can never be sent.
    QString noSessionLine() const;
    std::optional<QByteArray> uploadableAudio(const QString& file) const;

    Ports ports_;
    Callbacks callbacks_;
    SyncAccount account_;
    QuietRun quiet_;
    QString line_ = SyncAccount::standaloneLine();
    // The wait a busy account asked for in the run under way, and when the last such wait ends.
    std::optional<std::chrono::seconds> busy_;
    Date notBefore_;
    bool running_ = false;
};

}  // namespace orvel
