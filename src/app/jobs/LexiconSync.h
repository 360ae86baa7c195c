#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

#include "app/account/SyncAccount.h"
#include "app/dictation/QuietRun.h"
#include "learn/LexiconSnapshot.h"
#include "platform/Scheduler.h"

namespace orvel {

class AccountIdentity;
class AliasStore;
class LexiconStore;

// The dictionary synchronisation with the account: one exchange sends this device's syncable
// terms and aliases and brings back the account's whole dictionary, merged entry by entry where
// it is at least as new as the local one. The request is read and encoded, and the answer
// decoded, off the main thread; the request waits while a word-list import is half written. The
// merge runs off the main thread, in short transactions on a connection of its own (writers on
// the main thread get in between), and the dictionary is read back there for the model to
// publish at once. Runs never fail to the caller: the status line tells. An account that turns
// a run away for now (429, 503) is asked again, by itself, once its "Retry-After" has passed.
// Owned by the model; main thread.
class LexiconSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString line READ line NOTIFY lineChanged)

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        LexiconStore& lexicon;
        AliasStore& aliases;
        AccountIdentity* account;  // absent: always signed out
    };
    // What it hands on: the dictionary as the merge left it.
    struct Callbacks {
        std::function<void(LexiconSnapshot)> merged;
    };

    static constexpr Duration kQuiet{500};

    LexiconSync(Ports ports, Callbacks callbacks, QObject* parent = nullptr);

    // Refreshes the line and arms one run after the quiet time; a burst of schedules gives one
    // run, and a run already under way goes on.
    void schedule();
    // One exchange and merge.
    QCoro::Task<void> run();
    // While signed in: the last run's outcome (or the start's progress text); else the
    // standard line.
    void refreshLine();
    const QString& detail() const { return detail_; }
    // The status line: signed out, or the detail while signed in.
    const QString& line() const { return line_; }

  signals:
    void lineChanged();
    // Each time the line is put up, changed or not: each schedule shows it again.
    void lineShown(const QString& line);

  private:
    void setLine(QString line);

    Ports ports_;
    Callbacks callbacks_;
    SyncAccount account_;
    QuietRun quiet_;
    QString detail_;
    QString line_ = SyncAccount::standaloneLine();
    Date notBefore_;  // a busy account's wait ends then
};

}  // namespace orvel
