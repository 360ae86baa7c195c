/*
 * Feeds scripted key edges through a fake key source into a hot-key monitor on a virtual clock,
 * then compares the signals it emits and the edge state it keeps with what each script should
 * give. Time passes only when a script step advances the clock, so durations such as 0.120 s come
 * out exact and no test waits. The later tests build their own monitor where they need control
 * over the first start, the debug file or a link in its place.
 */
#include <sys/stat.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "capture/HotkeyMonitor.h"
#include "harness/LogCapture.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/VirtualScheduler.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// Drives a monitor from a script of timed steps "<ms>:<step>", where a step is a key edge
// (R right Alt, L left Alt, E Escape, X another key, B a mouse button, W the scroll wheel;
// + press, - release;
// a trailing r marks an auto-repeat, s the synthetic device) or a session action (mute,
// unmute, swallow, esc, start, left). Answers the reports as "down", "up(<seconds>)",
// "escape" and "chord".
struct Rig {
    VirtualScheduler scheduler;
    FakeKeyEventSource source;
    QTemporaryDir dir;
    // Built from the three members above it, so it must stay declared after them. Members are
    // destroyed in reverse order, so the monitor also goes before its source, its clock and its
    // directory.
    HotkeyMonitor monitor{source, scheduler, dir.filePath(QStringLiteral("hotkey.log"))};
    QStringList reports;
    // The zero point of the script times, read before the first step can move the clock.
    Date start = scheduler.now();

    // The signals are connected before the monitor starts, so no report can be missed. The up
    // handler reads the duration from the edge state while the signal is being delivered, so the
    // monitor must store lastPressDuration before it emits up.
    Rig() {
        QObject::connect(&monitor, &HotkeyMonitor::down, [this] { reports << "down"; });
        QObject::connect(&monitor, &HotkeyMonitor::up, [this] {
            reports << QStringLiteral("up(%1)").arg(monitor.edges().lastPressDuration, 0, 'f', 3);
        });
        QObject::connect(&monitor, &HotkeyMonitor::escape, [this] { reports << "escape"; });
        QObject::connect(&monitor, &HotkeyMonitor::chord, [this] { reports << "chord"; });
        monitor.start();
    }

    // Times are absolute from the rig's start, not gaps between steps: after a step at 120,
    // "500:R-" advances the clock by 380 ms. A later call goes on from the same clock, so its
    // times must not lie before the last step already run.
    void run(const QString& script) {
        for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype colon = step.indexOf(u':');
            const qint64 at = step.left(colon).toLongLong();
            const QString what = step.mid(colon + 1);
            // The clock difference is in fractional seconds; rounding to whole milliseconds keeps
            // a floating-point remainder from shifting the next step.
            const qint64 nowMs = qRound64((scheduler.now() - start) * 1000);
            scheduler.advance(std::chrono::milliseconds(at - nowMs));
            act(what);
        }
    }

    // Whole words are tried first, then the step is read by position: the key letter, + or -, then
    // the flags. "R+s" is thus a synthetic press of right Alt. Case matters, since "left" is an
    // action and "L+" a key.
    void act(const QString& what) {
        if (what == "mute") return monitor.setMuted(true);
        if (what == "unmute") return monitor.setMuted(false);
        if (what == "swallow") return monitor.setSwallowUntilUp(true);
        if (what == "esc") return monitor.setConsumeEscape(true);
        if (what == "start") return monitor.markSessionStarted();
        if (what == "left") return monitor.setChoice(HotkeyChoice::leftAlt);
        KeyEdge edge;
        switch (what[0].toLatin1()) {
            case 'R':
                edge.key = KeyEdge::Key::rightAlt;
                edge.code = 108;
                break;
            case 'L':
                edge.key = KeyEdge::Key::leftAlt;
                edge.code = 64;
                break;
            case 'E':
                edge.key = KeyEdge::Key::escape;
                edge.code = 9;
                break;
            case 'B':
                edge.key = KeyEdge::Key::button;
                edge.code = 1;
                break;
            // The wheel is sent as a button too, and differs from a click only in its code.
            case 'W':
                edge.key = KeyEdge::Key::button;
                edge.code = 5;
                break;
            // A misspelt action also lands here: "mut" would be sent as a release of another key,
            // because its second character is not a plus sign.
            default:
                edge.key = KeyEdge::Key::other;
                edge.code = 24;
        }
        edge.down = what[1] == u'+';
        edge.repeat = what.mid(2).contains(u'r');
        edge.synthetic = what.mid(2).contains(u's');
        source.send(edge);
    }
};

}  // namespace

// A function ending in _data supplies the rows for the test of the same name. Those row-driven
// tests make a new Rig for each row, so no key stays held from one row to the next.
class TestHotkeyMonitor : public QObject {
    Q_OBJECT

  private slots:
    void edgeMachine_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reports");
        QTest::addColumn<bool>("holding");
        // Stays false until a release of the chosen hot key has been seen, even one that is not
        // reported, and is false while a press is still held at the session start.
        QTest::addColumn<bool>("releasedAfterStart");

        QTest::newRow("tap") << "0:R+ 120:R-"
                             << "down up(0.120)" << false << true;
        QTest::newRow("hold") << "0:R+ 500:R-"
                              << "down up(0.500)" << false << true;
        QTest::newRow("still held") << "0:R+"
                                    << "down" << true << false;
        // The second press at 30 ms is dropped and does not restart the timing: the release at 100
        // ms gives 0.100, not 0.070.
        QTest::newRow("press bounce dropped") << "0:R+ 30:R+ 100:R-"
                                              << "down up(0.100)" << false << true;
        QTest::newRow("release 30 ms after press is no bounce")
            << "0:R+ 30:R-"
            << "down up(0.030)" << false << true;
        QTest::newRow("release without press dropped") << "0:R- 100:R+ 200:R- 210:R-"
                                                       << "down up(0.100)" << false << true;
        // Muting silences the reports, but the release is still recorded, hence releasedAfterStart
        // is true.
        QTest::newRow("muted press and release are silent") << "0:mute 10:R+ 400:R-"
                                                            << "" << false << true;
        // The swallowed release at 100 ms also ends the swallowing, so the press at 300 ms is
        // reported again.
        QTest::newRow("swallowed until the release") << "0:swallow 0:R+ 100:R- 300:R+ 400:R-"
                                                     << "down up(0.100)" << false << true;
        QTest::newRow("escape while consumed") << "0:esc 10:E+ 20:E-"
                                               << "escape" << false << false;
        QTest::newRow("escape not consumed") << "10:E+ 20:E-"
                                             << "" << false << false;
        QTest::newRow("escape auto-repeat") << "0:esc 10:E+r"
                                            << "" << false << false;
        // At 50 ms another key would make a chord. Escape is reported on its own instead and the
        // hold goes on to its normal up.
        QTest::newRow("escape while held is no chord") << "0:esc 0:R+ 50:E+ 300:R-"
                                                       << "down escape up(0.300)" << false << true;
        // A chord takes the place of up: the release at 200 ms is recorded but not reported.
        QTest::newRow("chord with a key") << "0:R+ 50:X+ 60:X- 200:R-"
                                          << "down chord" << false << true;
        QTest::newRow("a button while held is no chord") << "0:R+ 50:B+ 200:R-"
                                                         << "down up(0.200)" << false << true;
        QTest::newRow("clicks and scrolls while speaking keep the dictation")
            << "0:R+ 1500:B+ 1600:B- 2000:W+ 2001:W- 2002:W+ 2003:W- 6000:R-"
            << "down up(6.000)" << false << true;
        // Together with the next row this brackets the threshold: a key 300 ms after the press
        // still makes a chord, one at 330 ms no longer does.
        QTest::newRow("a key within the hold threshold is a chord")
            << "0:R+ 300:X+ 310:X- 400:R-"
            << "down chord" << false << true;
        QTest::newRow("a key after the hold threshold is ignored")
            << "0:R+ 330:X+ 340:X- 3000:R-"
            << "down up(3.000)" << false << true;
        QTest::newRow("keys late in a long hold are ignored")
            << "0:R+ 2000:X+ 2010:X- 2500:X+ 2510:X- 8000:R-"
            << "down up(8.000)" << false << true;
        // The button neither makes a chord nor ends the watch for one, so the key at 60 ms still
        // counts.
        QTest::newRow("a button, then a key soon after the press") << "0:R+ 30:B+ 60:X+ 200:R-"
                                                                   << "down chord" << false << true;
        // The key at 1100 ms is late for the first press but only 100 ms after the second, so it
        // makes a chord with the second.
        QTest::newRow("the threshold counts from each press")
            << "0:R+ 100:R- 1000:R+ 1100:X+ 1300:R-"
            << "down up(0.100) down chord" << false << true;
        QTest::newRow("chord reported once") << "0:R+ 50:X+ 60:X- 70:X+ 200:R-"
                                             << "down chord" << false << true;
        QTest::newRow("after a chord the next press counts")
            << "0:R+ 50:X+ 200:R- 400:R+ 500:R-"
            << "down chord down up(0.100)" << false << true;
        QTest::newRow("other keys alone") << "0:X+ 10:X- 20:B+"
                                          << "" << false << false;
        // The synthetic press must leave no held state behind, or the real press at 100 ms would
        // be dropped as a bounce.
        QTest::newRow("our typing while muted is ignored") << "0:mute 0:R+s 50:unmute 100:R+ 200:R-"
                                                           << "down up(0.100)" << false << true;
        QTest::newRow("our typing during a hold is no chord")
            << "0:R+ 10:mute 50:X+s 60:X-s 100:unmute 300:R-"
            << "down up(0.300)" << false << true;
        // Synthetic edges are ignored only while muted; without muting they work like real ones.
        QTest::newRow("remote user's synthetic key counts") << "0:R+s 100:R-s"
                                                            << "down up(0.100)" << false << true;
        QTest::newRow("other Alt ignored") << "0:L+ 100:L-"
                                           << "" << false << false;
        // Once left Alt is chosen, the press of right Alt at 150 ms is neither reported nor
        // counted as holding.
        QTest::newRow("left Alt chosen") << "0:left 0:L+ 100:L- 150:R+"
                                         << "down up(0.100)" << false << true;
        QTest::newRow("start while the press is held") << "0:R+ 10:start"
                                                       << "down" << true << false;
        // The key is already up when the session starts, so there is no release left to wait for.
        QTest::newRow("start after a tap") << "0:R+ 100:R- 150:start"
                                           << "down up(0.100)" << false << true;
        QTest::newRow("tap, then second press after start")
            << "0:R+ 100:R- 120:start 800:R+ 900:R-"
            << "down up(0.100) down up(0.100)" << false << true;
    }

    // The reports are compared as one joined string, so their order and number matter too; an
    // empty string means that nothing was reported.
    void edgeMachine() {
        QFETCH(QString, script);
        QFETCH(QString, reports);
        QFETCH(bool, holding);
        QFETCH(bool, releasedAfterStart);
        Rig rig;
        rig.run(script);
        QCOMPARE(rig.reports.join(u' '), reports);
        const HotkeyMonitor::Edges e = rig.monitor.edges();
        QCOMPARE(e.holding, holding);
        QCOMPARE(e.releasedAfterStart, releasedAfterStart);
    }

    // Marking the session start clears both the mute and the swallowing set at 0 ms. The window
    // ends at 750 ms on the script's clock: 750 ms after the press, 650 ms after the mark.
    void sessionStartSetsTheSecondPressWindow() {
        Rig rig;
        rig.run("0:R+ 0:swallow 0:mute 100:start");
        HotkeyMonitor::Edges e = rig.monitor.edges();
        QVERIFY(qAbs((e.ignoreUntil - rig.start) - 0.75) < 1e-6);
        QVERIFY(!e.muted && !e.swallowUntilUp);
        rig.run("200:R-");  // the starting press ends
        e = rig.monitor.edges();
        QVERIFY(e.releasedAfterStart);
        // The duration runs from the press at 0 ms, not from the session mark at 100 ms.
        QVERIFY(qAbs(e.lastPressDuration - 0.2) < 1e-6);
    }

    // "end" stands for the end of typing. A key held at that moment has its release at 200 ms
    // swallowed, so the first row gives two downs and no up between them. In each row the press at
    // 300 ms must be reported, which shows that the swallowing does not outlast the release.
    void endOfTypingSwallowsAKeyStillHeld_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("hotkeyDown");
        QTest::addColumn<QString>("reports");
        QTest::newRow("held through typing")
            << "0:R+ 10:mute 100:end 200:R- 300:R+" << false << "down down";
        QTest::newRow("pressed during typing")
            << "0:mute 50:R+ 100:end 200:R- 300:R+" << false << "down";
        // The monitor has seen no press here; only the flag passed in says that the key is down.
        QTest::newRow("hardware says held") << "0:mute 100:end 200:R- 300:R+" << true << "down";
        QTest::newRow("released") << "0:mute 100:end 300:R+" << false << "down";
    }

    void endOfTypingSwallowsAKeyStillHeld() {
        QFETCH(QString, script);
        QFETCH(bool, hotkeyDown);
        QFETCH(QString, reports);
        Rig rig;
        // act() does not know "end" and would send it as another key, so the script is cut there
        // and the call made by hand. Each row must hold this exact text, blanks included, or there
        // is no second half.
        const QStringList halves = script.split(QStringLiteral(" 100:end "));
        rig.run(halves[0]);
        rig.run("100:esc");  // a harmless step that moves the clock to 100 ms
        rig.monitor.endMutedTyping(hotkeyDown);
        rig.run(halves[1]);
        QCOMPARE(rig.reports.join(u' '), reports);
    }

    // The capture is made before the rig, so it is in place for every line the rig causes. The
    // muted press and release at 310 and 400 ms leave no line, and the filter drops the line about
    // arming, which does not contain "hotkey".
    void logsEdgesWithTheirKeyAndDuration() {
        test::LogCapture log;
        Rig rig;
        rig.run("0:R+ 250:R- 300:mute 310:R+ 400:R-");
        const QStringList hotkeyLines = log.lines().filter(QStringLiteral("hotkey"));
        QCOMPARE(hotkeyLines, (QStringList{QStringLiteral("[语] hotkey down key=108"),
                                           QStringLiteral("[语] hotkey up key=108 dur=0.250")}));
    }

    // The monitor passes the setting on to its source at once, in both directions; it is off after
    // a plain start.
    void ownWindowEscapeIsKeptOnlyWhileConsumed() {
        Rig rig;
        QVERIFY(!rig.source.ownWindowEscape());
        rig.monitor.setConsumeEscape(true);
        QVERIFY(rig.source.ownWindowEscape());
        rig.monitor.setConsumeEscape(false);
        QVERIFY(!rig.source.ownWindowEscape());
    }

    // A failed start can be tried again, while a start after a successful one returns true without
    // asking the source: three calls here reach it twice. Each attempt that reaches the source
    // writes one line, to the log and to the debug file alike.
    void startArmsOnceAndWritesTheDebugFile() {
        VirtualScheduler scheduler;
        FakeKeyEventSource source;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hotkey.log"));
        HotkeyMonitor monitor(source, scheduler, path);
        test::LogCapture log;

        source.startSucceeds = false;
        QVERIFY(!monitor.start());
        source.startSucceeds = true;
        QVERIFY(monitor.start());
        QVERIFY(monitor.start());  // already watching: nothing more
        QCOMPARE(source.startCalls, 2);
        QCOMPARE(log.lines().filter(QStringLiteral("monitors armed")).size(), 2);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 QByteArray("[语] XInput2 monitors armed global=0 local=1 trusted=0\n"
                            "[语] XInput2 monitors armed global=1 local=1 trusted=1\n"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file-type bits, leaving the permissions: read and write for the
        // owner, nothing for others.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        KeyEdge press{KeyEdge::Key::rightAlt, true, false, false, 108};
        source.send(press);
        // The earlier readAll left the position at the end, so the file is rewound to read it
        // whole. The line break that opens the expected text shows that the press was appended
        // after the earlier lines.
        file.seek(0);
        QVERIFY(file.readAll().endsWith("\n[语] hotkey down key=108\n"));
    }

    void debugFileIsNeverCreatedByAPressNorFollowedThroughALink() {
        VirtualScheduler scheduler;
        FakeKeyEventSource source;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hotkey.log"));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        source.startSucceeds = true;
        HotkeyMonitor monitor(source, scheduler, path);
        QVERIFY(source.start([&monitor](const KeyEdge&) { (void)monitor; }));  // armed elsewhere
        source.send(KeyEdge{KeyEdge::Key::rightAlt, true, false, false, 108});
        QVERIFY(!QFile::exists(path));

        // Opening for writing creates the file empty, which makes a size of 0 the mark of an
        // untouched target.
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.close();
        QVERIFY(QFile::link(victim, path));
        FakeKeyEventSource second;
        HotkeyMonitor linked(second, scheduler, path);
        // Arming succeeds although the debug file's path is a link, and the line about arming does
        // not reach the link's target.
        QVERIFY(linked.start());
        QCOMPARE(QFileInfo(victim).size(), 0);
    }

    // The raw values are what the settings store, so changing them would orphan saved choices.
    // Matching is case-sensitive: "RightOption" gives no choice rather than the default. The
    // default must also stay first in the list.
    void choicesRoundTripTheirRawValues() {
        QCOMPARE(HotkeyChoices::rawValue(HotkeyChoice::rightAlt), QStringLiteral("rightOption"));
        QCOMPARE(HotkeyChoices::fromRaw(QStringLiteral("leftOption")), HotkeyChoice::leftAlt);
        QCOMPARE(HotkeyChoices::fromRaw(QStringLiteral("RightOption")), std::nullopt);
        QCOMPARE(HotkeyChoices::all.front(), HotkeyChoices::defaultChoice);
    }
};

// Runs on a QCoreApplication, so these tests need no display: keys and time both come from fakes.
QTEST_GUILESS_MAIN(TestHotkeyMonitor)
#include "TestHotkeyMonitor.moc"
