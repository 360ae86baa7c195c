// The secure-input probe against a real GTK 3 form on the test desktop: it tells a password
// entry from an ordinary one, follows the focus from one to the other, and never takes the
// keyboard focus from the window it probes.

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"

#include <X11/Xlib.h>

#include <algorithm>

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;

namespace {

constexpr int kTimeoutMs = 15000;

// Counts the focus changes the X server reports for one window, on a connection of its own.
class FocusWatch {
  public:
    explicit FocusWatch(unsigned long window) : display_(XOpenDisplay(nullptr)), window_(window) {
        if (!display_) return;
        XSelectInput(display_, window_, FocusChangeMask);
        XSync(display_, False);
    }
    ~FocusWatch() {
        if (display_) XCloseDisplay(display_);
    }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

    // The focus events generated so far: a round trip brings in every event the server made
    // before it, whichever client's request made it.
    int changes() {
        if (!display_) return -1;
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == FocusIn || event.type == FocusOut) ++changes_;
        }
        return changes_;
    }

  private:
    Display* display_;
    unsigned long window_;
    int changes_ = 0;
};

// The window that holds the keyboard focus; 0 when the focus is none or follows the pointer.
unsigned long focusWindow() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    XCloseDisplay(d);
    return focus == None || focus == PointerRoot ? 0 : focus;
}

bool focusedElementIsPassword(Accessibility& ax, qint64 pid, bool password) {
    const std::optional<FocusedElement> e = QCoro::waitFor(ax.focusedElement(pid));
    return e && e->role == QStringLiteral("AXTextField") && e->isPassword == password &&
           e->focused.value_or(false);
}

}  // namespace

class TestSecureInputDesktop : public QObject {
    Q_OBJECT

  private slots:
    void probeFollowsTheFieldAndKeepsTheFocus_data() {
        QTest::addColumn<QStringList>("focusSteps");
        QTest::addColumn<bool>("secure");
        QTest::addRow("password entry") << QStringList{QStringLiteral("password")} << true;
        // The answer for the password entry read just before must not carry over.
        QTest::addRow("ordinary entry after the password entry")
            << QStringList{QStringLiteral("password"), QStringLiteral("plain")} << false;
    }
    void probeFollowsTheFieldAndKeepsTheFocus() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QFETCH(QStringList, focusSteps);
        QFETCH(bool, secure);
        RealDesktop d;
        DesktopApp app;
        QVERIFY(
            app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_SECURE_FORM)}));
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), kTimeoutMs);
        for (const QString& step : focusSteps) {
            app.process.write(step.toUtf8() + '\n');
            QVERIFY(app.waitForOutput("focused " + step.toUtf8()));
            const bool password = step == QStringLiteral("password");
            // The accessibility tree follows the toolkit's focus a moment later.
            QTRY_VERIFY_WITH_TIMEOUT(focusedElementIsPassword(d.ax, app.pid(), password),
                                     kTimeoutMs);
            QCOMPARE(QCoro::waitFor(d.secure.refresh()), password);
        }
        QCOMPARE(d.secure.isSecureInputEnabled(), secure);

        const unsigned long window = focusWindow();
        QVERIFY(window != 0);
        FocusWatch watch(window);
        QCOMPARE(watch.changes(), 0);
        qint64 slowestMs = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!d.secure.keyboardGrabbedElsewhere());
            QElapsedTimer t;
            t.start();
            QCOMPARE(QCoro::waitFor(d.secure.refresh()), secure);
            slowestMs = std::max(slowestMs, t.elapsed());
        }
        qInfo("slowest read of the focused field: %lld ms", slowestMs);
        QCOMPARE(watch.changes(), 0);
        QCOMPARE(focusWindow(), window);
    }

    // A screen locker or a prompt that takes the keyboard a moment after an answer: the next
    // question on the main thread (the one right before typing) sees it, not the kept answer.
    void grabRightAfterAnAnswerIsSeen() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop d;
        Display* locker = XOpenDisplay(nullptr);
        QVERIFY(locker != nullptr);
        // An answer: kept a while for the focused field.
        Q_UNUSED(d.secure.isSecureInputEnabled());
        QVERIFY(!d.secure.keyboardGrabbedElsewhere());
        QCOMPARE(XGrabKeyboard(locker, DefaultRootWindow(locker), False, GrabModeAsync,
                               GrabModeAsync, CurrentTime),
                 GrabSuccess);
        XSync(locker, False);
        const bool grabbed = d.secure.isSecureInputEnabled();
        XUngrabKeyboard(locker, CurrentTime);
        XCloseDisplay(locker);
        QVERIFY(grabbed);
        QVERIFY(!d.secure.keyboardGrabbedElsewhere());
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestSecureInputDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSecureInputDesktop.moc"
