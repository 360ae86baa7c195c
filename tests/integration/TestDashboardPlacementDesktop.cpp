// The dashboard's place across runs on the test desktop, whose window manager frames windows
// with a title bar: left somewhere, it opens there again, frame to the pixel, run after run;
// kept with its title bar above the screen (as an older version could leave it), it opens with
// the title bar on the screen.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "harness/DesktopApp.h"
#include "harness/TestEnvironment.h"
#include "harness/X11Probe.h"
#include "harness/XdgHome.h"

using namespace orvel::test;

namespace {

constexpr int kTimeoutMs = 20000;

struct X : X11Probe {
    // Our viewable window with this title.
    Window named(const QString& title) {
        Window found = 0;
        walk(root(), [&](Window w, bool) {
            if (!found && wmClass(w) == QLatin1String("orvel") && name(w) == title && viewable(w)) {
                found = w;
            }
        });
        return found;
    }
};

}  // namespace

class TestDashboardPlacementDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir home;

    QString settingsFile() const {
        return home.filePath(QStringLiteral("config/Orvel/Orvel.conf"));
    }
    // The frame's position the running Orvel has kept, as its settings file says now.
    QPoint keptFrame() const {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        const QStringList parts =
            settings.value(QStringLiteral("dashboardFrame")).toString().split(u' ');
        if (parts.size() < 2) return QPoint(-99999, -99999);
        return QPoint(parts[0].toInt(), parts[1].toInt());
    }
    void keep(const QString& value) {
        QDir().mkpath(QFileInfo(settingsFile()).path());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("dashboardFrame"), value);
        settings.sync();
    }

    // Starts Orvel and waits for its dashboard to settle on the desktop; its frame.
    static QRect start(DesktopApp& orvel, X& x) {
        if (!orvel.start(QStringLiteral(ORVEL_APP), {})) return {};
        X::Window w = 0;
        QElapsedTimer t;
        t.start();
        while ((w = x.named(QStringLiteral("Orvel"))) == 0 && t.elapsed() < kTimeoutMs) {
            QTest::qWait(100);
        }
        if (w == 0) return {};
        // Framed by the window manager and left where it goes.
        QRect frame;
        QRect last;
        do {
            last = frame;
            QTest::qWait(300);
            frame = x.frame(w);
        } while ((frame != last || frame == x.geometry(w)) && t.elapsed() < kTimeoutMs);
        return frame;
    }
    // The user closes the dashboard (it goes to the tray), then Orvel ends without a word, as
    // when the session ends: true when it had kept `frame`'s place.
    bool closeAndEnd(DesktopApp& orvel, X& x, const QRect& frame) {
        const X::Window w = x.named(QStringLiteral("Orvel"));
        if (w != 0) x.closeWindow(w);
        QElapsedTimer t;
        t.start();
        while ((w != 0 && !x.minimisedOrHidden(w)) && t.elapsed() < kTimeoutMs) QTest::qWait(100);
        while (keptFrame() != frame.topLeft() && t.elapsed() < kTimeoutMs) QTest::qWait(100);
        const bool kept = keptFrame() == frame.topLeft();
        ::kill(pid_t(orvel.pid()), SIGKILL);
        orvel.process.waitForFinished(kTimeoutMs);
        return kept;
    }

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DISPLAY");
        QVERIFY(useXdgHome(home));
    }

    // Moved by the user, then five runs: the frame is where it was left every time.
    void fiveRunsLeaveTheWindowWhereItWasLeft() {
        X x;
        QVERIFY(x);
        QFile::remove(settingsFile());
        DesktopApp first;
        const QRect placed = start(first, x);
        QVERIFY(placed.isValid());
        const X::Window w = x.named(QStringLiteral("Orvel"));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowmove"), QString::number(w),
                                    QString::number(179), QString::number(50)}),
                 0);
        QRect left;
        QTRY_VERIFY_WITH_TIMEOUT((left = x.frame(w)) != placed, kTimeoutMs);
        QTest::qWait(300);  // the window manager done with the move
        left = x.frame(w);
        QVERIFY(closeAndEnd(first, x, left));

        for (int run = 1; run <= 5; ++run) {
            DesktopApp orvel;
            const QRect frame = start(orvel, x);
            QVERIFY2(frame == left,
                     qPrintable(QStringLiteral("run %1: frame at %2,%3, left at %4,%5")
                                    .arg(run)
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(left.x())
                                    .arg(left.y())));
            QVERIFY(closeAndEnd(orvel, x, frame));
        }
    }

    // Kept with the title bar above the screen: it comes back on the screen, moved no further
    // than it takes.
    void aFrameKeptOffTheScreenComesBackWithItsTitleBarOnIt_data() {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("x0");
        QTest::newRow("an older version's frame, crept above") << "176 -10 1040 680" << 176;
        QTest::newRow("half the title bar above") << "200 -12 1040 680 1 20 1 1" << 200;
        // Off every screen: the window manager places it, as a new window.
        QTest::newRow("far above") << "200 -500 1040 680 1 20 1 1" << -1;
    }
    void aFrameKeptOffTheScreenComesBackWithItsTitleBarOnIt() {
        QFETCH(QString, kept);
        QFETCH(int, x0);
        X x;
        QVERIFY(x);
        keep(kept);
        DesktopApp orvel;
        const QRect frame = start(orvel, x);
        QVERIFY(frame.isValid());
        const QRect client = x.geometry(x.named(QStringLiteral("Orvel")));
        const QRect screen(0, 0, 1280, 800);
        QVERIFY2(
            frame.top() >= screen.top() && client.top() > frame.top() &&
                client.top() < screen.top() + 60,
            qPrintable(
                QStringLiteral("frame top %1, window top %2").arg(frame.top()).arg(client.top())));
        if (x0 >= 0) QVERIFY2(qAbs(frame.x() - x0) <= 2, qPrintable(QString::number(frame.x())));
        QVERIFY(closeAndEnd(orvel, x, frame));
    }
};

QTEST_GUILESS_MAIN(TestDashboardPlacementDesktop)
#include "TestDashboardPlacementDesktop.moc"
