#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <functional>

#include "learn/TermAlias.h"
#include "platform/Scheduler.h"

namespace orvel {

// Drains the inbox folder: every settled file is read, its suggestions are screened and the
// acceptable ones stored as pending aliases, the file is answered with a receipt and moved to
// "done". All of it runs off the main thread: the files are read and screened first, then every
// suggestion of the drain is written in one transaction on an alias connection of its own, then
// the files are answered and moved, and the alias list is read back for the model, which takes
// it once per drain. One drain runs at a time; a drain asked for meanwhile runs once after it.
class InboxDrain : public QObject {
    Q_OBJECT

  public:
    struct Ports {
        Scheduler& scheduler;
        // The user's approved and protected terms, lower-cased; read once per drain.
        std::function<QSet<QString>()> knownTerms;
        // The clock of the file system's time stamps (the settling age of a file).
        std::function<Date()> wallClock = &Date::now;
    };

    static constexpr Duration debounce = Duration(400);

    InboxDrain(const QString& appRoot, Ports ports, QObject* parent = nullptr);
    ~InboxDrain() override;

    QString inbox() const { return inbox_; }
    bool isDraining() const { return running_; }
    // The live aliases as the last drain that finished a file left them.
    const QList<TermAlias>& aliasList() const { return aliasList_; }

    // Starts a drain now, or once more after the one that runs.
    void drainInbox();
    // A drain 0.4 s after the last call.
    void scheduleInboxDrain();

    static QString statusText(int pending, int refused);

  signals:
    // After a drain that finished at least one file; counts over every screened row.
    void drained(int files, int pending, int refused);
    // After every drain, finished files or not.
    void idle();

  private:
    QCoro::Task<void> run();

    QString root_;
    QString inbox_;
    Ports ports_;
    Scheduler::TimerId debounceTimer_ = 0;
    bool running_ = false;
    bool again_ = false;
    QList<TermAlias> aliasList_;
};

}  // namespace orvel
