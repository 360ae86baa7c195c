/*
 * Shows the update offer once a dictation has asked for it and the pause has run out. A blocked
 * attempt leaves wanted_ set, so a later maybeShow() can still succeed; offered_ is never cleared
 * and ends the offers.
 */
#include "app/jobs/UpdateOffer.h"

#include "platform/Updater.h"
#include "support/Log.h"

namespace orvel {

UpdateOffer::UpdateOffer(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      ports_(ports),
      callbacks_(std::move(callbacks)),
      pause_(ports.scheduler, kPause, [this] { maybeShow(); }) {}

void UpdateOffer::scheduleAfterDictation() {
    if (offered_) return;
    wanted_ = true;
    notBefore_ = ports_.scheduler.now() + kPause.count() / 1000.0;
    pause_.arm();
}

void UpdateOffer::maybeShow() {
    if (!wanted_ || offered_) return;
    // Calls can also come from outside the timer: after a dictation at 10 s, one at 11 s returns
    // here, because notBefore_ is 12.
    if (ports_.scheduler.now() < notBefore_) return;
    if (callbacks_.overlayBusy()) return;
    if (!callbacks_.updateKnown()) return;
    offered_ = true;
    wanted_ = false;
    pause_.cancel();
    callbacks_.show();
    logEvent("update offer after dictation");
}

void UpdateOffer::checkNow() {
    offered_ = true;
    wanted_ = false;
    pause_.cancel();
    // The updater shows its own offer (the download page); nothing here waits for it.
    QCoro::Task<void> checking = askUpdater(&ports_.updater);
    Q_UNUSED(checking);
}

// Static and given only the updater, so it touches no member after the wait.
QCoro::Task<void> UpdateOffer::askUpdater(Updater* updater) {
    auto asking = updater->checkForUpdates();
    const Updater::Outcome outcome = co_await std::move(asking);
    logEvent("update check outcome=%d", int(outcome));
}

}  // namespace orvel
