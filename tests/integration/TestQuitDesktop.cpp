// Quitting the real application binary on the test desktop with a tray host, from every place
// that offers it: the dashboard's menu, the tray item's menu, Ctrl+Q in the dashboard, and a
// termination signal as the desktop session's end sends. The process ends by itself within
// a few seconds with nothing left behind (no sanitizer report), the microphone is released,
// and the hot key held afterwards records nothing. A dictation under way at the quit keeps
// its audio with a failed history row, as an interrupted run leaves them for the next start.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

#include <memory>

#include "ServerProcess.h"
#include "harness/DesktopApp.h"
#include "harness/DesktopDictationRig.h"
#include "harness/FakeMicFeed.h"
#include "harness/GoldenSpeech.h"
#include "harness/OrvelProcess.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "harness/TrayHost.h"
#include "harness/X11Probe.h"
#include "store/AudioArchive.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;

namespace {

constexpr int kTimeoutMs = 30000;
// "Within a few seconds", with room for a loaded machine and a sanitized build.
constexpr int kQuitMs = 10000;

struct Row {
    QString status;
    QString audioFile;
};

QList<Row> historyRows(const QString& corpus) {
    QList<Row> rows;
    const auto db = SqliteDatabase::open(corpus);
    if (!db) return rows;
    SqliteStatement s =
        db->prepare("SELECT status, audio_file FROM dictations WHERE deleted = 0 ORDER BY id;");
    while (s.step() == SqliteStatement::Step::row) rows.append({s.text(0), s.text(1)});
    return rows;
}

// Our windows as the X server sees them.
struct X : X11Probe {
    Window dashboard() {
        Window found = 0;
        walk(root(), [&](Window w, bool inTray) {
            if (!found && !inTray && wmClass(w) == QLatin1String("orvel") &&
                name(w) == QLatin1String("Orvel") && viewable(w)) {
                found = w;
            }
        });
        return found;
    }
};

int xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(kTimeoutMs)) p.kill();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

class TestQuitDesktop : public QObject {
    Q_OBJECT

    TrayHost trayer_;
    std::unique_ptr<DesktopDictationRig> rig_;
    std::unique_ptr<OrvelProcess> orvel_;

    // The dashboard in front, where its menu and its shortcut reach it.
    void bringDashboardForward(X& x) {
        X::Window dashboard = 0;
        QTRY_VERIFY_WITH_TIMEOUT((dashboard = x.dashboard()) != 0, kTimeoutMs);
        QCOMPARE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                          QString::number(dashboard)}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(x.activeWindow(), dashboard, kTimeoutMs);
        QTest::qWait(300);
    }

    void quitBy(const QString& action) {
        X x;
        QVERIFY(x);
        if (action == QLatin1String("dashboard menu")) {
            bringDashboardForward(x);
            if (QTest::currentTestFailed()) return;
            // Its menu "Orvel": the popup's controls, a separator, then 退出 Orvel.
            const int before = x.openPopups();
            x.click(x.geometry(x.dashboard()).topLeft() + QPoint(18, 10));
            QTRY_VERIFY_WITH_TIMEOUT(x.openPopups() > before, kTimeoutMs);
            QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                              QStringLiteral("Return")}),
                     0);
        } else if (action == QLatin1String("Ctrl+Q")) {
            bringDashboardForward(x);
            if (QTest::currentTestFailed()) return;
            QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}), 0);
        } else if (action == QLatin1String("tray menu")) {
            X::Window item = 0;
            QTRY_VERIFY_WITH_TIMEOUT((item = x.trayItem()) != 0 && x.viewable(item), kTimeoutMs);
            const QPoint at = x.geometry(item).center();
            // The item's context menu holds one entry: 退出 Orvel.
            const int before = x.openPopups();
            QCOMPARE(
                xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                         QString::number(at.y()), QStringLiteral("click"), QStringLiteral("3")}),
                0);
            QTRY_VERIFY_WITH_TIMEOUT(x.openPopups() > before, kTimeoutMs);
            QCOMPARE(
                xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}),
                0);
        } else {
            QCOMPARE(::kill(pid_t(orvel_->pid()), SIGTERM), 0);
        }
    }

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
        for (const char* tool : {"trayer", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                const QByteArray why = QByteArray(tool) + " is missing (scripts/install-deps)";
                if (underCI()) QFAIL(why.constData());
                QSKIP(why.constData());
            }
        }
        const QString tray = trayer_.start(kTimeoutMs);
        QVERIFY2(tray.isEmpty(), qPrintable(tray));

        rig_ = std::make_unique<DesktopDictationRig>();
        const QString error = rig_->start(QStringLiteral(ORVEL_FIELD_APP));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(RealDesktop::forgetInstall());
        orvel_ = std::make_unique<OrvelProcess>(QStringLiteral(ORVEL_APP));
    }

    void cleanupTestCase() {
        orvel_.reset();
        rig_.reset();
        trayer_.stop();
    }

    void cleanup() {
        if (orvel_ && QTest::currentTestFailed())
            qWarning().noquote() << "orvel wrote:\n" << orvel_->log();
        if (orvel_) orvel_->kill();
    }

    // Each way of quitting, idle and with a dictation under way: recording, or converting with
    // the server not answering. While a dictation runs our windows keep out of the way (the
    // dashboard is put away, a menu of ours that takes the keyboard is closed), so the session's
    // end is what reaches Orvel then; every way ends in the same quit.
    void quitEndsOrvel_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("phase");
        QTest::newRow("dashboard menu") << "dashboard menu"
                                        << "idle";
        QTest::newRow("tray menu") << "tray menu"
                                   << "idle";
        QTest::newRow("Ctrl+Q") << "Ctrl+Q"
                                << "idle";
        QTest::newRow("session end (SIGTERM)") << "SIGTERM"
                                               << "idle";
        QTest::newRow("session end while recording") << "SIGTERM"
                                                     << "recording";
        QTest::newRow("session end while converting") << "SIGTERM"
                                                      << "converting";
    }
    void quitEndsOrvel() {
        QFETCH(QString, action);
        QFETCH(QString, phase);
        QVERIFY(rig_->launch(*orvel_));
        const int before = int(historyRows(orvel_->corpusPath()).size());
        const AudioArchive archive(orvel_->dataRoot() + QStringLiteral("/audio"));
        const QString live = archive.folder() + u'/' + AudioArchive::liveFileName();

        const qint64 serverPid = rig_->server().process().processId();
        const auto resume = qScopeGuard([serverPid] { ::kill(pid_t(serverPid), SIGCONT); });
        if (phase != QLatin1String("idle")) {
            if (phase == QLatin1String("converting"))
                QCOMPARE(::kill(pid_t(serverPid), SIGSTOP), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!FakeMicFeed::hasRecorder(), kTimeoutMs);
            const bool converting = phase == QLatin1String("converting");
            // Held, it ends at the release; tapped, it records until finished.
            rig_->hotkey(true);
            if (!converting) {
                QTest::qWait(80);
                rig_->hotkey(false);
            }
            QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(), kTimeoutMs);
            const QString error = rig_->writeMic(rig_->speech());
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // The capture thread hands the audio on with a lag, longer on a loaded machine.
            QTest::qWait(1000);
            if (converting) {
                // The words go to a server that does not answer.
                const qsizetype from = orvel_->mark();
                rig_->hotkey(false);
                QVERIFY(
                    orvel_
                        ->waitForLog(QRegularExpression(QStringLiteral("gesture hold dur=")), from)
                        .hasMatch());
                QTest::qWait(500);
            }
        }

        QElapsedTimer clock;
        clock.start();
        quitBy(action);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(orvel_->waitForExit(kQuitMs), "orvel is still running");
        qInfo("%s ended the process in %lld ms", qPrintable(action),
              static_cast<long long>(clock.elapsed()));
        const QString log = orvel_->log();
        QVERIFY2(!log.contains(QLatin1String("Sanitizer")) &&
                     !log.contains(QLatin1String("runtime error")),
                 qPrintable(log));
        QCOMPARE(orvel_->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!FakeMicFeed::hasRecorder(), kTimeoutMs);

        const QList<Row> rows = historyRows(orvel_->corpusPath());
        if (phase == QLatin1String("idle")) {
            QCOMPARE(rows.size(), before);
        } else {
            // What was said is in the history at once, not only after the next start.
            QCOMPARE(rows.size(), before + 1);
            QCOMPARE(rows.constLast().status, QStringLiteral("failed"));
            QCOMPARE(archive.loadPcm16(rows.constLast().audioFile), std::optional(rig_->speech()));
            QVERIFY(!QFile::exists(live));
        }

        // The hot key held now records nothing.
        rig_->hotkey(true);
        QElapsedTimer held;
        held.start();
        bool recorded = false;
        while (held.elapsed() < 1500 && !recorded) {
            recorded = FakeMicFeed::hasRecorder();
            QTest::qWait(100);
        }
        rig_->hotkey(false);
        QVERIFY(!recorded);
        QCOMPARE(historyRows(orvel_->corpusPath()).size(), rows.size());
    }
};

QTEST_MAIN(TestQuitDesktop)
#include "TestQuitDesktop.moc"
