// The application shell on the test desktop with a tray host: the tray item appears and a
// click opens the popup at it without taking the keyboard from a focused text field; Escape, a
// click elsewhere or another window activated closes it, the field keeping the keyboard; closing
// the dashboard keeps the process in the tray and opening Orvel again brings back the same
// window; a second orvel hands over and exits at once; `xdg-open orvel://inbox` reaches the
// running instance through the installed desktop entry; a dictation puts the dashboard out of
// the way and brings it back where it was.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "harness/DesktopApp.h"
#include "harness/TestEnvironment.h"
#include "harness/TrayHost.h"
#include "harness/X11Probe.h"
#include "harness/XdgHome.h"
#include "platform/linux/X11KeyEventSource.h"

// Last: Xlib's macros break headers included after it.
#include "harness/XTestInput.h"

using namespace orvel::test;

namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kEscapeCode = 9;

// Our windows as the X server sees them.
struct X : X11Probe {
    // Our viewable windows outside the tray with this title.
    std::vector<Window> named(const QString& title) {
        std::vector<Window> out;
        walk(root(), [&](Window w, bool inTray) {
            if (!inTray && wmClass(w) == QLatin1String("orvel") && name(w) == title &&
                viewable(w)) {
                out.push_back(w);
            }
        });
        return out;
    }
};

// Runs a program to its end; its output, merged.
struct Run {
    int status = -1;
    QByteArray output;
    qint64 ms = 0;
};
Run run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(kTimeoutMs)) p.kill();
    p.waitForFinished(2000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll(), t.elapsed()};
}

}  // namespace

class TestShellDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    TrayHost trayer;
    DesktopApp orvel;
    QByteArray orvelOutput;

    bool waitForOrvel(const QByteArray& line) {
        QElapsedTimer t;
        t.start();
        while (!orvelOutput.contains(line) && t.elapsed() < kTimeoutMs) {
            orvel.process.waitForReadyRead(100);
            orvelOutput += orvel.process.readAll();
        }
        return orvelOutput.contains(line);
    }

    // The field application focused, then the popup opened with a click on the tray item.
    struct OpenPopup {
        QRect item;
        X::Window fieldWindow = 0;
        X::Window active = 0;
        X::Window focus = 0;
        QRect popup;
    };
    static void openPopupOverAField(X& x, DesktopApp& field, OpenPopup& at) {
        QVERIFY(x);
        X::Window item = 0;
        QTRY_VERIFY_WITH_TIMEOUT((item = x.trayItem()) != 0 && x.viewable(item), kTimeoutMs);
        at.item = x.geometry(item);
        QVERIFY(field.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}));
        QTRY_VERIFY_WITH_TIMEOUT((at.fieldWindow = x.activeWindow()) != 0 &&
                                     x.name(at.fieldWindow) == QLatin1String("field app plain"),
                                 kTimeoutMs);
        QTest::qWait(300);
        at.active = x.activeWindow();
        at.focus = x.inputFocus();
        x.click(at.item.center());
        std::vector<X::Window> popups;
        QTRY_VERIFY_WITH_TIMEOUT(!(popups = x.named(QStringLiteral("Orvel 快捷键"))).empty(),
                                 kTimeoutMs);
        at.popup = x.geometry(popups.front());
    }
    // The field kept the keyboard: typing still reaches it.
    static void theFieldKeepsTheKeyboard(X& x, DesktopApp& field, const OpenPopup& at) {
        QTest::qWait(300);  // time for a window manager to move the focus, if it would
        QCOMPARE(x.activeWindow(), at.active);
        QCOMPARE(x.inputFocus(), at.focus);
        QCOMPARE(
            run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                            QStringLiteral("30"), QStringLiteral("still here")})
                .status,
            0);
        QTRY_COMPARE_WITH_TIMEOUT(field.dump(), QStringLiteral("still here"), kTimeoutMs);
    }

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        for (const char* tool : {"trayer", "update-desktop-database", "xdg-mime", "xdg-open"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                const QByteArray why = QByteArray(tool) + " is missing (scripts/install-deps)";
                if (underCI()) QFAIL(why.constData());
                QSKIP(why.constData());
            }
        }
        // A home of its own: Orvel's data and settings, its runtime folder and the desktop
        // entry; every process started from here inherits it.
        QVERIFY(useXdgHome(home));
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("data/applications"))));

        // The installed desktop entry, pointing at this build.
        QFile source(QStringLiteral(ORVEL_DESKTOP_FILE));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray entry = source.readAll();
        QVERIFY(entry.contains("MimeType=x-scheme-handler/orvel;"));
        entry.replace("Exec=orvel %u", "Exec=" ORVEL_APP " %u");
        const QString apps = home.filePath(QStringLiteral("data/applications"));
        QFile installed(apps + QStringLiteral("/orvel.desktop"));
        QVERIFY(installed.open(QIODevice::WriteOnly));
        installed.write(entry);
        installed.close();
        const Run validate = run(QStringLiteral("desktop-file-validate"), {installed.fileName()});
        QVERIFY2(validate.status == 0, validate.output.constData());
        QCOMPARE(run(QStringLiteral("update-desktop-database"), {apps}).status, 0);
        QCOMPARE(run(QStringLiteral("xdg-mime"),
                     {QStringLiteral("default"), QStringLiteral("orvel.desktop"),
                      QStringLiteral("x-scheme-handler/orvel")})
                     .status,
                 0);
        QCOMPARE(
            run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/orvel")})
                .output.trimmed(),
            QByteArray("orvel.desktop"));

        const QString tray = trayer.start(kTimeoutMs);
        QVERIFY2(tray.isEmpty(), qPrintable(tray));

        orvel.process.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(orvel.start(QStringLiteral(ORVEL_APP), {}));
        QVERIFY2(waitForOrvel("XInput2 monitors armed global=1"), orvelOutput.constData());
    }

    void cleanupTestCase() { trayer.stop(); }

    // A popup a failed case left open is closed with its item, so the next case starts clean.
    void cleanup() {
        X x;
        const X::Window item = x.trayItem();
        if (item == 0 || x.named(QStringLiteral("Orvel 快捷键")).empty()) return;
        x.click(x.geometry(item).center());
        QTRY_VERIFY_WITH_TIMEOUT(x.named(QStringLiteral("Orvel 快捷键")).empty(), kTimeoutMs);
    }

    void theTrayPopupLeavesTheKeyboardWithTheField() {
        X x;
        DesktopApp field;
        OpenPopup at;
        openPopupOverAField(x, field, at);
        if (QTest::currentTestFailed()) return;
        const QRect& item = at.item;
        const QRect& popup = at.popup;
        // At the item: under it, right edges together.
        QVERIFY2(qAbs(popup.right() - item.right()) <= 2 && popup.top() > item.bottom() &&
                     popup.top() <= item.bottom() + 12,
                 qPrintable(QStringLiteral("item %1,%2 %3x%4 popup %5,%6 %7x%8")
                                .arg(item.x())
                                .arg(item.y())
                                .arg(item.width())
                                .arg(item.height())
                                .arg(popup.x())
                                .arg(popup.y())
                                .arg(popup.width())
                                .arg(popup.height())));
        QTest::qWait(300);  // time for a window manager to move the focus, if it would
        QCOMPARE(x.activeWindow(), at.active);
        QCOMPARE(x.inputFocus(), at.focus);
        // Clicking inside the popup leaves it there too, and typing still reaches the field.
        x.click(popup.center());
        theFieldKeepsTheKeyboard(x, field, at);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!x.named(QStringLiteral("Orvel 快捷键")).empty());

        // A second click on the item closes the popup.
        x.click(item.center());
        QTRY_VERIFY_WITH_TIMEOUT(x.named(QStringLiteral("Orvel 快捷键")).empty(), kTimeoutMs);
    }

    void theTrayPopupClosesByItself_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("a click in the field's window") << "click";
        QTest::newRow("another window activated") << "activate";
    }
    void theTrayPopupClosesByItself() {
        QFETCH(QString, how);
        X x;
        DesktopApp field;
        OpenPopup at;
        openPopupOverAField(x, field, at);
        if (QTest::currentTestFailed()) return;
        QTest::qWait(300);  // time for the popup to close by mistake, if it would
        QVERIFY(!x.named(QStringLiteral("Orvel 快捷键")).empty());

        DesktopApp other;
        if (how == QLatin1String("escape")) {
            QCOMPARE(
                run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")})
                    .status,
                0);
        } else if (how == QLatin1String("click")) {
            // A spot of the field's window away from the popup.
            const QRect window = x.geometry(at.fieldWindow);
            QPoint spot = window.center();
            for (const QPoint& p : {window.center(), window.topLeft() + QPoint(10, 10),
                                    window.bottomLeft() + QPoint(10, -10)}) {
                if (!at.popup.contains(p)) {
                    spot = p;
                    break;
                }
            }
            QVERIFY(!at.popup.contains(spot));
            x.click(spot);
        } else {
            QVERIFY(other.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}));
            QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() != at.active && x.activeWindow() != 0,
                                     kTimeoutMs);
        }
        // Walking the window tree takes a while: polled at an easy pace, within one bound.
        QElapsedTimer waited;
        waited.start();
        bool closed = false;
        while (!(closed = x.named(QStringLiteral("Orvel 快捷键")).empty()) &&
               waited.elapsed() < kTimeoutMs) {
            QTest::qWait(200);
        }
        QVERIFY2(closed, "the popup is still open");
        // Closing never moved the keyboard.
        if (how != QLatin1String("activate")) theFieldKeepsTheKeyboard(x, field, at);
    }

    void closingTheDashboardKeepsOrvelAndOpeningItAgainBringsItBack() {
        X x;
        std::vector<X::Window> dashboards;
        QTRY_VERIFY_WITH_TIMEOUT((dashboards = x.named(QStringLiteral("Orvel"))).size() == 1,
                                 kTimeoutMs);
        const X::Window dashboard = dashboards.front();
        x.closeWindow(dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(x.minimisedOrHidden(dashboard), kTimeoutMs);
        QTest::qWait(500);
        QCOMPARE(orvel.process.state(), QProcess::Running);

        // Opening Orvel again: the new process hands over and exits at once, having started
        // nothing of its own.
        const Run second = run(QStringLiteral(ORVEL_APP), {});
        QCOMPARE(second.status, 0);
        QVERIFY2(second.output.contains("another Orvel is running (pid " +
                                        QByteArray::number(orvel.pid()) + ")"),
                 second.output.constData());
        QVERIFY(!second.output.contains("monitors armed"));
        QVERIFY(!second.output.contains("data folder"));
        QVERIFY2(second.ms < 5000, QByteArray::number(second.ms).constData());

        // The same one window is back, in front.
        QTRY_VERIFY_WITH_TIMEOUT(!x.minimisedOrHidden(dashboard), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(x.activeWindow(), dashboard, kTimeoutMs);
        QCOMPARE(x.named(QStringLiteral("Orvel")), std::vector<X::Window>{dashboard});
        QCOMPARE(orvel.process.state(), QProcess::Running);
    }

    void anOrvelLinkReachesTheRunningInstance() {
        orvelOutput += orvel.process.readAll();
        QVERIFY(!orvelOutput.contains("open urls=1 drain=1"));
        const Run open = run(QStringLiteral("xdg-open"), {QStringLiteral("orvel://inbox")});
        QVERIFY2(open.status == 0, open.output.constData());
        QVERIFY2(waitForOrvel("open urls=1 drain=1"), orvelOutput.constData());
        // Another host asks for nothing.
        QCOMPARE(run(QStringLiteral("xdg-open"), {QStringLiteral("orvel://elsewhere")}).status, 0);
        QVERIFY2(waitForOrvel("open urls=1 drain=0"), orvelOutput.constData());
        QCOMPARE(orvel.process.state(), QProcess::Running);
    }

    // A dictation puts our windows out of the way and brings them back when it ends: the
    // dashboard returns where the user had put it, not where the window manager places a new
    // window (the screen's corner).
    void theDashboardComesBackWhereItWasAfterADictation() {
        X x;
        XTestInput input;
        QVERIFY(input.ready());
        std::vector<X::Window> dashboards;
        QTRY_VERIFY_WITH_TIMEOUT((dashboards = x.named(QStringLiteral("Orvel"))).size() == 1,
                                 kTimeoutMs);
        const X::Window dashboard = dashboards.front();
        const QPoint placed = x.geometry(dashboard).topLeft();
        QCOMPARE(run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowmove"), QString::number(dashboard),
                      QString::number(placed.x() + 180), QString::number(placed.y() + 120)})
                     .status,
                 0);
        QRect before;
        QTRY_VERIFY_WITH_TIMEOUT((before = x.geometry(dashboard)).x() >= placed.x() + 150 &&
                                     before.y() >= placed.y() + 90,
                                 kTimeoutMs);

        // Started with a tap of the hot key, cancelled with Escape.
        input.key(orvel::X11KeyEventSource::rightAltCode, true);
        QTest::qWait(60);
        input.key(orvel::X11KeyEventSource::rightAltCode, false);
        QTRY_VERIFY_WITH_TIMEOUT(!x.viewable(dashboard), kTimeoutMs);
        input.key(kEscapeCode, true);
        input.key(kEscapeCode, false);
        QTRY_VERIFY_WITH_TIMEOUT(x.viewable(dashboard), kTimeoutMs);
        // Time for the window manager to place it elsewhere, if it would.
        QTest::qWait(500);
        QCOMPARE(x.geometry(dashboard), before);
    }

    void withoutATrayHostTheDashboardOffersThePopup() {
        X x;
        orvel.process.kill();
        QVERIFY(orvel.process.waitForFinished(kTimeoutMs));
        QVERIFY(trayer.stop(kTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(!x.ownsSelection("_NET_SYSTEM_TRAY_S0"), kTimeoutMs);

        // A fresh start, left by the killed one's lock: the dashboard opens at launch.
        DesktopApp fresh;
        fresh.process.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(fresh.start(QStringLiteral(ORVEL_APP), {}));
        std::vector<X::Window> dashboards;
        QTRY_VERIFY_WITH_TIMEOUT((dashboards = x.named(QStringLiteral("Orvel"))).size() == 1,
                                 kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(x.activeWindow(), dashboards.front(), kTimeoutMs);
        QTest::qWait(300);
        // Its menu "Orvel", first item: the popup's controls.
        const QRect frame = x.geometry(dashboards.front());
        x.click(frame.topLeft() + QPoint(18, 10));
        QTest::qWait(300);
        QCOMPARE(run(QStringLiteral("xdotool"),
                     {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")})
                     .status,
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(!x.named(QStringLiteral("Orvel 快捷键")).empty(), kTimeoutMs);
    }
};

QTEST_GUILESS_MAIN(TestShellDesktop)
#include "TestShellDesktop.moc"
