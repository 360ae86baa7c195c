#include <QTest>

#include "app/dictation/StageBoardController.h"
#include "platform/fake/VirtualScheduler.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// Records the stage lines the board shows; every other overlay call is ignored.
class LinesOverlay : public Overlay {
  public:
    QStringList lines;
    bool shown = false;
    int shows = 0;

    void showStageLines(const QStringList& l) override {
        lines = l;
        shown = true;
        ++shows;
    }
    void hideStageLines() override { shown = false; }
    void showListening(const QString&, const QString&) override {}
    void showConverting(const QString&, double) override {}
    void hidePill() override {}
    void pulse(const QByteArray&) override {}
    void showToast(const QString&, ToastOptions) override {}
    void hideToast() override {}
    void showUnverifiedToast(bool, bool) override {}
    void showInsertedHeardWrongToast() override {}
    void showUpdateAvailableToast() override {}
    void showKeepGoingToast(int, std::function<void()>) override {}
    void setOutputModeLabel(const QString&) override {}
    void setListenMode(const QString&) override {}
    void refreshModeLabel() override {}
    Pill pill() const override { return Pill::hidden; }
    bool isToastVisible() const override { return false; }
};

struct Board {
    VirtualScheduler scheduler;
    LinesOverlay overlay;
    bool busy = false;
    StageBoardController board{scheduler, overlay, [this] { return busy; }};
};

}  // namespace

class TestStageBoardController : public QObject {
    Q_OBJECT

  private slots:
    // While recognition runs the board ticks every 0.1 s; once the stage is sealed it stops.
    void liveBoardTicksUntilTheStageEnds() {
        Board b;
        const Date start = b.scheduler.now();
        b.scheduler.advance(1500ms);
        b.board.startConverting(start, b.scheduler.now());
        QVERIFY(b.overlay.shown && b.board.tracksLive());
        QCOMPARE(b.board.timing().captureMs, std::int64_t(1500));
        const int before = b.overlay.shows;
        b.scheduler.advance(500ms);
        QCOMPARE(b.overlay.shows - before, 5);
        b.board.sealLiveStt();
        QVERIFY(!b.board.timing().running);
        const int sealed = b.overlay.shows;
        b.scheduler.advance(1s);
        QCOMPARE(b.overlay.shows, sealed);  // the tick ended with the stage
    }

    // After the dictation the board lingers 4 s, unless a new dictation is shown by then; a
    // stop hides it at once and forgets the timings.
    void hideAfterTheLingerUnlessBusy_data() {
        QTest::addColumn<bool>("busy");
        QTest::addRow("idle: hidden") << false;
        QTest::addRow("a new dictation shown: kept") << true;
    }
    void hideAfterTheLingerUnlessBusy() {
        QFETCH(bool, busy);
        Board b;
        b.board.startConverting(std::nullopt, b.scheduler.now());
        b.board.scheduleHide();
        QVERIFY(b.overlay.shown && !b.board.tracksLive());
        b.scheduler.advance(3900ms);
        QVERIFY(b.overlay.shown);
        b.busy = busy;
        b.scheduler.advance(200ms);
        QCOMPARE(b.overlay.shown, busy);
        b.board.stop();
        QVERIFY(!b.overlay.shown);
        QCOMPARE(b.board.timing(), StageTiming());
    }

    // The watchdog fires once after 30 s; arming again restarts it, disarming ends it, and
    // going away with the board leaves nothing to fire.
    void watchdogFiresOnceAfterItsTime() {
        Board b;
        int fired = 0;
        b.board.armWatchdog([&] { ++fired; });
        b.scheduler.advance(20s);
        b.board.armWatchdog([&] { ++fired; });
        b.scheduler.advance(29s);
        QCOMPARE(fired, 0);
        b.scheduler.advance(1s);
        QCOMPARE(fired, 1);
        b.scheduler.advance(60s);
        QCOMPARE(fired, 1);
        b.board.armWatchdog([&] { ++fired; });
        b.board.disarmWatchdog();
        b.scheduler.advance(60s);
        QCOMPARE(fired, 1);
        {
            LinesOverlay overlay;
            StageBoardController gone(b.scheduler, overlay, [] { return false; });
            gone.armWatchdog([&] { ++fired; });
        }
        b.scheduler.advance(60s);
        QCOMPARE(fired, 1);
    }
};

QTEST_GUILESS_MAIN(TestStageBoardController)
#include "TestStageBoardController.moc"
