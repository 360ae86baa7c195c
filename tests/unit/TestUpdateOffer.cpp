// The update offer on its own, on virtual time: 2 s after a dictation and once per launch,
// each dictation restarting the pause, held back while the overlay is needed or no update is
// known, and ended by the user's own check.

#include <QTest>

#include "app/jobs/UpdateOffer.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/VirtualScheduler.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// The offer over a model whose overlay and update knowledge the test sets; shows counted.
struct OfferRig {
    VirtualScheduler scheduler;
    FakeUpdater updater;
    bool busy = false;
    bool known = true;
    int shown = 0;
    UpdateOffer offer{{scheduler, updater},
                      {.overlayBusy = [this] { return busy; },
                       .updateKnown = [this] { return known; },
                       .show = [this] { ++shown; }}};
};

}  // namespace

class TestUpdateOffer : public QObject {
    Q_OBJECT

  private slots:
    // Not before the pause is over, not twice in a launch.
    void offeredOnceAfterThePause() {
        OfferRig rig;
        rig.offer.scheduleAfterDictation();
        rig.scheduler.advance(1s);
        rig.offer.maybeShow();  // a check that found the update meanwhile
        QCOMPARE(rig.shown, 0);
        rig.scheduler.advance(999ms);
        QCOMPARE(rig.shown, 0);
        rig.scheduler.advance(1ms);
        QCOMPARE(rig.shown, 1);
        rig.offer.scheduleAfterDictation();
        rig.scheduler.advance(3s);
        rig.offer.maybeShow();
        QCOMPARE(rig.shown, 1);
        QCOMPARE(rig.updater.checks, 0);
    }

    // Each dictation restarts the pause.
    void eachDictationRestartsThePause() {
        OfferRig rig;
        rig.offer.scheduleAfterDictation();
        rig.scheduler.advance(1500ms);
        rig.offer.scheduleAfterDictation();
        rig.scheduler.advance(1500ms);
        QCOMPARE(rig.shown, 0);
        rig.scheduler.advance(500ms);
        QCOMPARE(rig.shown, 1);
    }

    // A held-back offer is not lost: it comes when asked again once nothing holds it.
    void aHeldBackOfferWaits_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("dictationBegan");
        QTest::addRow("overlay needed") << true << true << false;
        QTest::addRow("no update known yet") << false << false << false;
        QTest::addRow("a dictation began") << false << true << true;
    }
    void aHeldBackOfferWaits() {
        QFETCH(bool, busy);
        QFETCH(bool, known);
        QFETCH(bool, dictationBegan);
        OfferRig rig;
        rig.busy = busy;
        rig.known = known;
        rig.offer.scheduleAfterDictation();
        rig.scheduler.advance(1s);
        if (dictationBegan) rig.offer.dictationBegan();
        rig.scheduler.advance(5s);
        QCOMPARE(rig.shown, 0);
        rig.busy = false;
        rig.known = true;
        rig.offer.maybeShow();
        QCOMPARE(rig.shown, 1);
    }

    // The user's own check runs the updater and ends the offers of this launch.
    void theUsersCheckEndsTheOffers() {
        OfferRig rig;
        rig.offer.scheduleAfterDictation();
        rig.offer.checkNow();
        QCOMPARE(rig.updater.checks, 1);
        rig.scheduler.advance(3s);
        rig.offer.scheduleAfterDictation();
        rig.scheduler.advance(3s);
        rig.offer.maybeShow();
        QCOMPARE(rig.shown, 0);
    }
};

QTEST_GUILESS_MAIN(TestUpdateOffer)
#include "TestUpdateOffer.moc"
