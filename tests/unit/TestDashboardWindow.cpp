// The dashboard stays one window: surplus windows are closed one per pass, the close button
// minimises (or hides) instead of closing, and restore brings the window back. Where the window
// was is kept for the next run, and restored only onto a screen that still shows it.

#include <QApplication>
#include <QCloseEvent>
#include <QTest>

#include "ModelRig.h"
#include "harness/LogCapture.h"
#include "ui/shell/DashboardWindow.h"
#include "ui/shell/WindowPlacement.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Refuses every close, as a window with unsaved work might.
class RefuseClose : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        event->ignore();
        return true;
    }
};

int countOf(const LogCapture& log, const QString& line) {
    return int(log.lines().count(line));
}

}  // namespace

class TestDashboardWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ModelRig> rig;

    QList<DashboardWindow*> open(int n) {
        QList<DashboardWindow*> out;
        for (int i = 0; i < n; ++i) {
            auto* w = new DashboardWindow(*rig->model);
            w->setObjectName(QStringLiteral("w%1").arg(i));
            out << w;
        }
        return out;
    }
    static QStringList names() {
        QStringList out;
        for (DashboardWindow* w : DashboardWindow::windows()) out << w->objectName();
        return out;
    }
    static void settle() {
        for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private slots:
    void init() {
        rig = std::make_unique<ModelRig>();
        rig->start();
    }
    void cleanup() {
        qDeleteAll(DashboardWindow::windows());
        // A pass over no window ends any run of passes.
        DashboardWindow::scheduleCollapse();
        settle();
        rig.reset();
    }

    void keepsTheKeyWindowAndClosesTheOthersOnePerPass() {
        LogCapture log;
        const QList<DashboardWindow*> w = open(2);
        w[0]->show();
        w[1]->show();
        QApplication::setActiveWindow(w[1]);
        QTRY_VERIFY(w[1]->isActiveWindow());
        DashboardWindow::scheduleCollapse();
        settle();
        QCOMPARE(names(), QStringList{QStringLiteral("w1")});
        QCOMPARE(countOf(log, QStringLiteral("[语] closing extra dashboard (2 open)")), 1);
    }

    void prefersAVisibleWindowWhenNoneIsKey() {
        const QList<DashboardWindow*> w = open(3);
        w[0]->showMinimized();
        w[1]->show();
        w[2]->showMinimized();
        // The offscreen platform activates each window it shows.
        settle();
        QApplication::setActiveWindow(nullptr);
        QTRY_VERIFY(!w[0]->isActiveWindow() && !w[1]->isActiveWindow() && !w[2]->isActiveWindow());
        LogCapture log;
        DashboardWindow::scheduleCollapse();
        settle();
        QCOMPARE(names(), QStringList{QStringLiteral("w1")});
        QCOMPARE(log.lines(),
                 (QStringList{QStringLiteral("[语] closing extra dashboard (3 open)"),
                              QStringLiteral("[语] closing extra dashboard (2 open)")}));
    }

    void aBurstOfRequestsIsOnePassAndARefusedCloseEndsTheRun() {
        const QList<DashboardWindow*> w = open(2);
        RefuseClose refuse;
        w[0]->installEventFilter(&refuse);
        w[1]->installEventFilter(&refuse);
        LogCapture log;
        for (int i = 0; i < 10; ++i) DashboardWindow::scheduleCollapse();
        settle();
        QCOMPARE(
            log.lines(),
            (QStringList{QStringLiteral("[语] closing extra dashboard (2 open)"),
                         QStringLiteral("[语] extra dashboard did not close (2 still open)")}));
        w[0]->removeEventFilter(&refuse);
        w[1]->removeEventFilter(&refuse);
    }

    void aRunOfPassesStopsAfter64Closings() {
        open(66);
        LogCapture log;
        DashboardWindow::scheduleCollapse();
        settle();
        QCOMPARE(DashboardWindow::windows().size(), 2);
        QCOMPARE(countOf(log, QStringLiteral("[语] collapse stopped at 2 dashboard windows")), 1);
        // Every later pass stops too, until a pass finds at most one window.
        DashboardWindow::scheduleCollapse();
        settle();
        QCOMPARE(DashboardWindow::windows().size(), 2);
        QCOMPARE(countOf(log, QStringLiteral("[语] collapse stopped at 2 dashboard windows")), 2);
    }

    void theCloseButtonMinimisesOrHides_data() {
        QTest::addColumn<bool>("taskbarEntry");
        QTest::newRow("taskbar entry: minimised") << true;
        QTest::newRow("tray only: hidden") << false;
    }
    void theCloseButtonMinimisesOrHides() {
        QFETCH(bool, taskbarEntry);
        rig->model->setShowInDock(taskbarEntry);
        DashboardWindow* w = open(1).first();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The window manager's close button arrives as a close of the window.
        QVERIFY(!w->windowHandle()->close());
        QCOMPARE(DashboardWindow::windows(), QList<DashboardWindow*>{w});
        QCOMPARE(w->isMinimized(), taskbarEntry);
        QCOMPARE(w->isVisible(), taskbarEntry);

        // The same window comes back.
        DashboardWindow::restore();
        QVERIFY(w->isVisible());
        QVERIFY(!w->isMinimized());
        QCOMPARE(DashboardWindow::windows(), QList<DashboardWindow*>{w});
    }

    // The window carries the application's icon, and so does every other window of it: a
    // dark disc with the mark inside, transparent past the disc.
    void theWindowCarriesTheApplicationsIcon() {
        auto* w = open(1).front();
        w->show();
        for (const QIcon& icon : {w->windowIcon(), QApplication::windowIcon()}) {
            QVERIFY(!icon.isNull());
            const QImage image = icon.pixmap(64, 64).toImage();
            QCOMPARE(image.size(), QSize(64, 64));
            QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
            const QColor disc = image.pixelColor(32, 6);
            QCOMPARE(disc.alpha(), 255);
            QVERIFY(disc.lightness() < 60);
            bool mark = false;
            for (int y = 16; y < 48 && !mark; ++y) {
                for (int x = 16; x < 48 && !mark; ++x)
                    mark = image.pixelColor(x, y).lightness() > 220;
            }
            QVERIFY(mark);
        }
    }

    // Where a kept window comes back, by the screens there are now: 1920×1080 beside
    // 1280×1024 on its right, each less a 30-pixel panel at the top.
    void placementByScreen_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QRect>("restored");  // the position only where placed
        const QRect left(0, 30, 1920, 1050);
        const QRect right(1920, 30, 1280, 994);
        const QList<QRect> both{left, right};
        const QList<QRect> one{left};
        QTest::newRow("where it was")
            << QRect(200, 120, 980, 680) << both << true << QRect(200, 120, 980, 680);
        QTest::newRow("on the second screen")
            << QRect(2100, 200, 980, 680) << both << true << QRect(2100, 200, 980, 680);
        QTest::newRow("second screen gone")
            << QRect(2100, 200, 980, 680) << one << false << QRect(0, 0, 980, 680);
        QTest::newRow("hanging over the edge comes in whole")
            << QRect(1500, 700, 980, 680) << one << true << QRect(940, 400, 980, 680);
        QTest::newRow("title bar under the panel")
            << QRect(300, 0, 980, 680) << one << true << QRect(300, 30, 980, 680);
        QTest::newRow("title bar above every screen")
            << QRect(300, -200, 980, 680) << one << false << QRect(0, 0, 980, 680);
        QTest::newRow("a sliver of title bar is not enough")
            << QRect(1850, 100, 980, 680) << one << false << QRect(0, 0, 980, 680);
        QTest::newRow("larger than the screen now")
            << QRect(100, 100, 2400, 1400) << one << true << QRect(0, 30, 1920, 1050);
        QTest::newRow("no screen")
            << QRect(100, 100, 980, 680) << QList<QRect>{} << false << QRect(0, 0, 980, 680);
    }
    void placementByScreen() {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(bool, placed);
        QFETCH(QRect, restored);
        const WindowPlacement::Placement p =
            WindowPlacement::restore(saved, screens, QSize(880, 560));
        QCOMPARE(p.position.has_value(), placed);
        if (placed) QCOMPARE(*p.position, restored.topLeft());
        QCOMPARE(p.size, restored.size());
        // Never below the window's smallest size, however small the screen.
        const WindowPlacement::Placement tiny =
            WindowPlacement::restore(saved, {QRect(0, 0, 640, 480)}, QSize(880, 560));
        QVERIFY(tiny.size.width() >= 880 && tiny.size.height() >= 560);
    }

    // The window's place and size are kept when it goes away and come back with the next
    // window over the same settings, as they do in the next run.
    void thePlaceIsKeptForTheNextRun() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        DashboardWindow* w = open(1).first();
        w->restorePlacement();  // nothing kept yet: the window's own default
        const QSize size(qMin(700, screen.width() - 40), qMin(500, screen.height() - 40));
        const QPoint place = screen.topLeft() + QPoint(23, 17);
        w->resize(size);
        w->move(place);
        // Never shown: nothing of it is kept.
        w->hide();
        QVERIFY(!rig->model->settings().dashboardFrame());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->hide();
        QCOMPARE(rig->model->settings().dashboardFrame(), QRect(place, size));
        delete w;

        DashboardWindow* next = open(1).first();
        next->restorePlacement();
        QCOMPARE(next->size(), size);
        next->show();
        QVERIFY(QTest::qWaitForWindowExposed(next));
        QCOMPARE(next->pos(), place);

        // Kept with the frame around it: the window goes inside where the frame was, as the
        // window system places a window inside the frame its window manager draws.
        SettingsStore& settings = rig->model->settings();
        settings.setDashboardFrame(QRect(place, size), QMargins(1, 20, 1, 1));
        QCOMPARE(settings.dashboardFrameMargins(), QMargins(1, 20, 1, 1));
        DashboardWindow* framed = open(1).first();
        framed->restorePlacement();
        QCOMPARE(framed->geometry(), QRect(place + QPoint(1, 20), size));
        // Kept by an older version, without its frame: room is left for a title bar.
        rig->settings.setValue(QStringLiteral("dashboardFrame"), QStringLiteral("%1 %2 %3 %4")
                                                                     .arg(place.x())
                                                                     .arg(place.y())
                                                                     .arg(size.width())
                                                                     .arg(size.height()));
        QCOMPARE(settings.dashboardFrame(), QRect(place, size));
        QVERIFY(!settings.dashboardFrameMargins());
        DashboardWindow* older = open(1).first();
        older->restorePlacement();
        QCOMPARE(older->geometry(),
                 QRect(place + QPoint(0, WindowPlacement::titleBarHeight), size));

        // Kept off every screen there is now: the window keeps its size and is placed anew.
        settings.setDashboardFrame(QRect(screen.right() + 4000, 100, 600, 400), QMargins());
        DashboardWindow* third = open(1).first();
        const QPoint fresh = third->pos();
        third->restorePlacement();
        QCOMPARE(third->pos(), fresh);
        QCOMPARE(third->size(), QSize(600, 400));
    }

    void theQuitActionEndsTheApplication() {
        DashboardWindow* w = open(1).first();
        auto* quit = w->findChild<QAction*>(QStringLiteral("dashboardQuit"));
        QVERIFY(quit);
        QCOMPARE(quit->text(), QStringLiteral("退出 Orvel"));
        QTimer::singleShot(2000, qApp, [] { QCoreApplication::exit(7); });
        QTimer::singleShot(0, quit, &QAction::trigger);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

QTEST_MAIN(TestDashboardWindow)
#include "TestDashboardWindow.moc"
