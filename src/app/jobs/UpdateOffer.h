#pragma once

#include <QObject>

#include <QCoroTask>

#include <functional>

#include "app/dictation/QuietRun.h"
#include "platform/Scheduler.h"
#include "support/Date.h"

namespace orvel {

class Updater;

// The offer of a known update after a dictation: 2 s after the dictation's insertion, once per
// launch, only while nothing else needs the overlay. A blocked offer waits for the next
// dictation or the next check that finds an update; the user's own check ends the offers.
// Owned by the model; main thread.
class UpdateOffer : public QObject {
    Q_OBJECT

  public:
    // What it works with; all of it outlives it.
    struct Ports {
        Scheduler& scheduler;
        Updater& updater;
    };
    // What it reads of the model and how it shows the offer.
    struct Callbacks {
        std::function<bool()> overlayBusy;  // a dictation or a message holds the overlay
        std::function<bool()> updateKnown;  // the last check found a newer version
        std::function<void()> show;
    };

    static constexpr Duration kPause{2000};

    UpdateOffer(Ports ports, Callbacks callbacks, QObject* parent = nullptr);

    // After each insertion outcome: the offer may follow after the pause; each call restarts
    // the pause.
    void scheduleAfterDictation();
    // Shows the offer when everything allows it; also when a check has just found an update.
    void maybeShow();
    // The user's own check (the offer's action, the menu's button): the updater shows its
    // offer, and none of ours follows in this launch.
    void checkNow();
    // A new dictation drops the pause under way; its own end starts the next one.
    void dictationBegan() { pause_.cancel(); }

  private:
    static QCoro::Task<void> askUpdater(Updater* updater);

    Ports ports_;
    Callbacks callbacks_;
    QuietRun pause_;
    bool wanted_ = false;
    bool offered_ = false;
    Date notBefore_ = Date::fromSeconds(64092211200.0);
};

}  // namespace orvel
