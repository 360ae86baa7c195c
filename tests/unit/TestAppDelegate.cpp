// The application's answers to the desktop: the "orvel" URL scheme, a request from a second
// process, opening the application again, the launch timeline and the activation watch that
// steps the application's windows aside during a dictation.

#include <QApplication>
#include <QTest>

#include "ModelRig.h"
#include "harness/LogCapture.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/DashboardWindow.h"

using namespace orvel;
using namespace orvel::test;

// Each test function and each data row gets a new rig and delegate from init(). The two counters
// stand in for the delegate's arm and drain ports, so a test sees how often it asked for either.
class TestAppDelegate : public QObject {
    Q_OBJECT

    std::unique_ptr<ModelRig> rig;
    // Built on parts of the rig, so it is declared after it and is destroyed first.
    std::unique_ptr<AppDelegate> delegate;
    int arms = 0;
    int drains = 0;

    // Runs the scheduler's work first, then gives Qt 50 turns without waiting, so that events
    // which post further events are delivered too.
    void settle() {
        rig->scheduler.runUntilIdle();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    }

  private slots:
    void init() {
        rig = std::make_unique<ModelRig>();
        rig->start();
        arms = 0;
        drains = 0;
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Ports{rig->scheduler, *rig->tracker, rig->settings, [this] { ++arms; },
                               [this] { ++drains; }});
    }
    // The windows were made without a parent on the rig's model, so they must go before the rig.
    // settle() uses the rig's scheduler and therefore also runs before the reset.
    void cleanup() {
        delegate.reset();
        qDeleteAll(DashboardWindow::windows());
        settle();
        rig.reset();
    }

    // A URL counts when its scheme is exactly "orvel" and its host is empty or exactly "inbox";
    // path and query do not matter. QUrl lower-cases scheme and host, so a match on its parts
    // alone would let the upper-case rows through. In "inbox@x" the host is x.
    void urlsAskForOneDrain_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<int>("drains");
        QTest::newRow("inbox") << QStringList{QStringLiteral("orvel://inbox")} << 1;
        QTest::newRow("no host") << QStringList{QStringLiteral("orvel:")} << 1;
        QTest::newRow("no host, a path") << QStringList{QStringLiteral("orvel:///x")} << 1;
        QTest::newRow("other host")
            << QStringList{QStringLiteral("orvel://login/redeem?code=A")} << 0;
        QTest::newRow("inbox, a path and a query")
            << QStringList{QStringLiteral("orvel://inbox/x?y=1")} << 1;
        QTest::newRow("upper-case scheme") << QStringList{QStringLiteral("ORVEL://inbox")} << 0;
        QTest::newRow("upper-case host") << QStringList{QStringLiteral("orvel://INBOX")} << 0;
        QTest::newRow("inbox as a user") << QStringList{QStringLiteral("orvel://inbox@x")} << 0;
        QTest::newRow("other scheme") << QStringList{QStringLiteral("https://inbox")} << 0;
        QTest::newRow("no scheme") << QStringList{QStringLiteral("inbox")} << 0;
        QTest::newRow("two matching, one drain")
            << QStringList{QStringLiteral("orvel://inbox"), QStringLiteral("orvel:")} << 1;
        QTest::newRow("a match after others")
            << QStringList{QStringLiteral("orvel://x"), QStringLiteral("orvel://inbox")} << 1;
    }
    void urlsAskForOneDrain() {
        QFETCH(QStringList, urls);
        QFETCH(int, drains);
        delegate->open(urls);
        // The fetched column hides the member of the same name, so the running count needs this->.
        // The second delivery adds to it, hence twice the expected number below.
        QCOMPARE(this->drains, drains);
        // The same through a second process's request.
        delegate->handleRequest(AppDelegate::requestFor(urls));
        QCOMPARE(this->drains, 2 * drains);
    }

    void aSecondProcessWithoutUrlsBringsTheDashboardBack() {
        auto* w = new DashboardWindow(*rig->model);
        w->show();
        w->hide();
        QCOMPARE(AppDelegate::requestFor({}), QStringLiteral("activate"));
        // During a dictation the request must not show the window, which could take the keyboard
        // from the application being dictated into.
        rig->tracker->isDictating = true;
        delegate->handleRequest(AppDelegate::requestFor({}));
        QVERIFY(!w->isVisible());
        rig->tracker->isDictating = false;
        delegate->handleRequest(AppDelegate::requestFor({}));
        QVERIFY(w->isVisible());
        QCOMPARE(drains, 0);
        // A garbled request does nothing.
        delegate->handleRequest(QStringLiteral("orvel://inbox"));
        QCOMPARE(drains, 0);
    }

    void launchArmsAfterTheDesktopSettled() {
        rig->settings.setValue(QStringLiteral("account-mirror-orvel-account-session"),
                               QStringLiteral("x"));
        delegate->launch();
        QVERIFY(!rig->settings.contains(QStringLiteral("account-mirror-orvel-account-session")));
        // Arming is due exactly 600 ms after launch: nothing at 599, once at 600. The further 400
        // ms below reach the 1.0 s mark.
        rig->scheduler.advance(Duration(599));
        QCOMPARE(arms, 0);
        rig->scheduler.advance(Duration(1));
        QCOMPARE(arms, 1);
        // The collapse pass at 1.0 s leaves the one window.
        auto* w1 = new DashboardWindow(*rig->model);
        // This second window is never shown, so the collapse has to keep w1, the visible one.
        new DashboardWindow(*rig->model);
        w1->show();
        rig->scheduler.advance(Duration(400));
        settle();
        QCOMPARE(DashboardWindow::windows(), QList<DashboardWindow*>{w1});
    }

    void aWindowTakingTheKeyboardDuringADictationIsSteppedAside() {
        LogCapture log;
        auto* w = new DashboardWindow(*rig->model);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // A tool window that refuses focus, like an overlay. Even when it is reported as the key
        // window during a dictation, it must stay and the target must not count as lost.
        QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // Idle: nothing is stepped aside.
        delegate->watch().windowBecameKey(w->windowHandle());
        settle();
        QVERIFY(w->isVisible());
        QVERIFY(!rig->tracker->lostForeground);

        rig->tracker->isDictating = true;
        delegate->watch().windowBecameKey(panel.windowHandle());
        settle();
        QVERIFY(panel.isVisible());
        QVERIFY(!rig->tracker->lostForeground);

        delegate->watch().windowBecameKey(w->windowHandle());
        settle();
        QVERIFY(!w->isVisible());
        QVERIFY(rig->tracker->lostForeground);
        QVERIFY(log.contains(QStringLiteral(
            "[语] own window became key during dictation — cannot rebuild Electron caret")));
        rig->tracker->isDictating = false;
    }

    void theApplicationComingForwardDuringADictationParksItsWindows() {
        // One window of the application's own is listed. With no dictation running, coming forward
        // must neither hide it nor mark the foreground as lost.
        rig->workspace.windows = {{0x51, true}};
        delegate->watch().applicationBecameActive();
        settle();
        QVERIFY(rig->workspace.hidden.empty());
        QVERIFY(!rig->tracker->lostForeground);

        LogCapture log;
        rig->tracker->isDictating = true;
        rig->workspace.ownActive = true;
        delegate->watch().applicationBecameActive();
        settle();
        QCOMPARE(rig->workspace.hidden, std::vector<Workspace::WindowHandle>{0x51});
        // The hidden window is also remembered as parked, so the tracker knows which windows it
        // put away.
        QCOMPARE(rig->tracker->parkedWindows(), std::vector<Workspace::WindowHandle>{0x51});
        QVERIFY(rig->tracker->lostForeground);
        // The keyboard goes back to the application dictated into.
        QVERIFY(!rig->workspace.activated.empty());
        QVERIFY(log.contains(QStringLiteral(
            "[语] app became active during dictation — insert will stay on clipboard")));
        rig->tracker->isDictating = false;
    }
};

// Real widgets are shown, so the tests need a full QApplication.
QTEST_MAIN(TestAppDelegate)
#include "TestAppDelegate.moc"
