// The overlay on the test desktop: showing it and clicking its buttons with the real pointer
// leaves the keyboard focus in another application's text field, and typing still lands
// there.

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "harness/X11Probe.h"
#include "platform/linux/X11Compositor.h"
#include "ui/overlay/CircleHitView.h"
#include "ui/overlay/HUDController.h"
#include "ui/overlay/OverlayPanel.h"
#include "ui/overlay/PillHitView.h"

using namespace orvel;
using namespace orvel::test;

namespace {

constexpr int kTimeoutMs = 15000;

// What the X server and the accessibility bus say holds the keyboard.
struct FocusState {
    X11Probe::Window inputFocus = 0;
    X11Probe::Window activeWindow = 0;
    qint64 atspiPid = 0;
    bool fieldFocused = false;
    bool operator==(const FocusState&) const = default;
};

FocusState focusOf(X11Probe& x, RealDesktop& desk, qint64 pid) {
    FocusState s;
    s.inputFocus = x.inputFocus();
    s.activeWindow = x.activeWindow();
    s.atspiPid = QCoro::waitFor(desk.ax.focusedApplicationPid());
    const std::optional<FocusedElement> e = QCoro::waitFor(desk.ax.focusedElement(pid));
    s.fieldFocused = e && e->focused.value_or(false);
    return s;
}

QPoint centreOf(QWidget* view) {
    return view->mapToGlobal(view->rect().center());
}

}  // namespace

class TestOverlayFocus : public QObject {
    Q_OBJECT

  private slots:
    void overlayNeverTakesTheFocusFromTheField() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop desk;
        X11Compositor compositor;
        HUDController hud{desk.scheduler, compositor, &desk.tracker};
        X11Probe x;
        QVERIFY(x);
        DesktopApp app;
        QVERIFY(app.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}));
        const qint64 pid = app.pid();
        QTRY_VERIFY_WITH_TIMEOUT(desk.isFront(pid), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(desk.fieldReadable(pid), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(focusOf(x, desk, pid).fieldFocused, kTimeoutMs);
        const FocusState before = focusOf(x, desk, pid);
        QVERIFY(before.activeWindow != 0);
        QCOMPARE(before.atspiPid, pid);

        // As a dictation starts: the target is captured, then the overlay shows.
        QCoro::waitFor(desk.tracker.captureSession());
        QCOMPARE(desk.tracker.sessionTarget()->pid, pid);
        QSignalSpy cancel(&hud, &HUDController::onCancel);
        QSignalSpy confirm(&hud, &HUDController::onConfirm);
        QSignalSpy copy(&hud, &HUDController::onCopyUnverified);
        hud.showListening(QStringLiteral("在线"), QStringLiteral("整理"));
        hud.showStageLines({QStringLiteral("语音获取  1.0 秒")});
        OverlayPanel* pill = hud.pillPanel();
        QVERIFY(QTest::qWaitForWindowExposed(pill));
        QVERIFY(x.overrideRedirect(pill->winId()));
        QTest::qWait(200);  // give a window manager time to move the focus, if it would
        QCOMPARE(focusOf(x, desk, pid), before);

        x.click(centreOf(pill->findChild<CircleHitView*>(QStringLiteral("hudCancel"))));
        QTRY_COMPARE_WITH_TIMEOUT(cancel.count(), 1, kTimeoutMs);
        x.click(centreOf(pill->findChild<CircleHitView*>(QStringLiteral("hudConfirm"))));
        QTRY_COMPARE_WITH_TIMEOUT(confirm.count(), 1, kTimeoutMs);
        QTest::qWait(200);
        QCOMPARE(focusOf(x, desk, pid), before);

        hud.showUnverifiedToast(false, true);
        OverlayPanel* toast = hud.toastPanel();
        QVERIFY(QTest::qWaitForWindowExposed(toast));
        x.click(centreOf(toast->findChild<PillHitView*>(QStringLiteral("hudToastSecondary"))));
        QTRY_COMPARE_WITH_TIMEOUT(copy.count(), 1, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), kTimeoutMs);
        QTest::qWait(200);
        QCOMPARE(focusOf(x, desk, pid), before);
        QVERIFY(QApplication::focusWindow() == nullptr);

        // The pill is back on screen and typing still lands in the field.
        QVERIFY(pill->isVisible());
        const QString text = QStringLiteral("浮层之后 still typing");
        const TextInjector::Outcome outcome = desk.insert(text);
        QCOMPARE(outcome.method, QStringLiteral("verified_success"));
        QCOMPARE(app.dump(), text);
        hud.hidePill();
        hud.hideStageLines();
    }
};

QTEST_MAIN(TestOverlayFocus)
#include "TestOverlayFocus.moc"
