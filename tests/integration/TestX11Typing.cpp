// Typing, reading back, the hot key and secure input against real applications on the test
// desktop: a Qt text edit, a GTK 3 text view, an xterm and a browser, each started by the
// test.

#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "capture/HotkeyMonitor.h"
#include "harness/DesktopApp.h"
#include "harness/InputMethodDaemon.h"
#include "harness/RealDesktop.h"
#include "harness/TerminalDictations.h"
#include "harness/TestEnvironment.h"
#include "harness/XTestInput.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/X11KeySynthesizer.h"

#include <X11/XKBlib.h>

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::InputMethodDaemon;
using orvel::test::RealDesktop;
using orvel::test::TerminalDictations;
using orvel::test::XTestInput;
using Outcome = TextInjector::Outcome;

namespace {

constexpr int kTimeoutMs = 15000;
const QString kText = QStringLiteral("你好 world，这是听写。\n第二行 ok: 100% «好»! é ü ñ ß 20°");
// xterm has no input method in C.UTF-8 and one in en_US.UTF-8; Latin-1 must arrive as UTF-8
// in both.
const QString kTerminalText =
    QStringLiteral("你好 world，这是听写。\n第二行 ok: 100% “好”! é ü ñ ß 20° «x»\n");

// Many more distinct characters than the spare keys can carry between two changes.
QString manyDistinctCharacters() {
    QString s;
    for (char32_t cp = 0x4e00; cp < 0x4e00 + 150; ++cp) {
        s += QString::fromUcs4(&cp, 1);
        if (cp % 25 == 0) s += QStringLiteral(" ok ");
    }
    return s;
}

// Every key code's core symbols: what the keymap looked like to applications.
std::vector<std::vector<unsigned long>> coreKeymap() {
    std::vector<std::vector<unsigned long>> map;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return map;
    int lo = 0;
    int hi = 0;
    XDisplayKeycodes(d, &lo, &hi);
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &perCode);
    for (int code = lo; code <= hi; ++code) {
        std::vector<unsigned long> key(syms + (code - lo) * perCode,
                                       syms + (code - lo + 1) * perCode);
        while (!key.empty() && key.back() == NoSymbol) key.pop_back();
        map.push_back(key);
    }
    XFree(syms);
    XCloseDisplay(d);
    return map;
}

int keysWithoutSymbols() {
    int n = 0;
    for (const std::vector<unsigned long>& key : coreKeymap()) n += key.empty() ? 1 : 0;
    return n;
}

// An en_US.UTF-8 locale of our own (the image may have none): xterm reads it through LOCPATH.
QString buildUsLocale(const QString& folder) {
    QProcess p;
    p.start(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"),
             QStringLiteral("UTF-8"), folder + QStringLiteral("/en_US.UTF-8")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return {};
    }
    return folder;
}

TextSnapshot readText(Accessibility& ax, qint64 pid) {
    return QCoro::waitFor(ax.focusedText(pid));
}

// Reads the field again and again while the main loop runs, timing each read; -1 for a read
// that found nothing.
QCoro::Task<void> readRepeatedly(Accessibility* ax, qint64 pid, int count,
                                 std::shared_ptr<QList<qint64>> times, QPointer<QEventLoop> loop) {
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        QCoro::Task<TextSnapshot> reading = ax->focusedText(pid);
        const TextSnapshot snap = co_await reading;
        times->append(snap.value ? t.elapsed() : -1);
    }
    if (loop) loop->quit();
}

// Every character of held is one of text's, held no more often than text holds it.
bool fromTheText(const QString& held, const QString& text) {
    QHash<QChar, int> left;
    for (QChar c : text) ++left[c];
    for (QChar c : held) {
        if (--left[c] < 0) return false;
    }
    return true;
}

}  // namespace

class TestX11Typing : public QObject {
    Q_OBJECT

  private slots:
    void typesAndVerifiesInRealApplications_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Qt text edit") << "qt" << kText << "verified_success"
                                      << "ok";
        QTest::newRow("Qt text edit, many distinct characters")
            << "qt" << manyDistinctCharacters() << "verified_success"
            << "ok";
        // Pinyin mode takes plain letters and punctuation keys for itself; Unicode and Latin-1
        // symbols pass it by.
        QTest::newRow("Qt text edit, Chinese input method")
            << "qt-ime" << kText << "verified_success"
            << "ok";
        QTest::newRow("GTK 3 text view") << "gtk" << kText << "verified_success"
                                         << "ok";
        // xterm offers no accessible text: typed, but it cannot be read back.
        QTest::newRow("xterm, C.UTF-8") << "xterm" << kTerminalText << "unknown_after_injection"
                                        << "ax-unreadable";
        QTest::newRow("xterm, en_US.UTF-8")
            << "xterm-us" << kTerminalText << "unknown_after_injection"
            << "ax-unreadable";
    }

    void typesAndVerifiesInRealApplications() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, method);
        QFETCH(QString, reason);
        RealDesktop d;
        X11KeyEventSource source;
        HotkeyMonitor monitor(source, d.scheduler, d.dir.filePath(QStringLiteral("hotkey.log")));
        QVERIFY(monitor.start());
        QSignalSpy downs(&monitor, &HotkeyMonitor::down);
        QSignalSpy ups(&monitor, &HotkeyMonitor::up);
        QSignalSpy chords(&monitor, &HotkeyMonitor::chord);

        DesktopApp app;
        const QString out = d.dir.filePath(QStringLiteral("xterm.out"));
        InputMethodDaemon pinyin;
        if (kind == "qt") {
            QVERIFY(app.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}));
        } else if (kind == "qt-ime") {
            QVERIFY2(pinyin.start(), "ibus with the libpinyin engine did not come up");
            QVERIFY(app.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")},
                              pinyin.clientEnvironment()));
        } else if (kind == "gtk") {
            QVERIFY(
                app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_FIELD)}));
        } else {
            const bool us = kind == "xterm-us";
            const QString locPath = us ? buildUsLocale(d.dir.path()) : QString();
            QVERIFY(!us || !locPath.isEmpty());
            QMap<QString, QString> env;
            if (us) {
                env[QStringLiteral("LC_ALL")] = QStringLiteral("en_US.UTF-8");
                env[QStringLiteral("LOCPATH")] = locPath;
            }
            QVERIFY(app.start(QStringLiteral("xterm"),
                              {QStringLiteral("-u8"), QStringLiteral("-e"), QStringLiteral("sh"),
                               QStringLiteral("-c"), QStringLiteral("cat > \"$0\""), out},
                              env));
        }
        const bool terminal = kind.startsWith(QStringLiteral("xterm"));
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), kTimeoutMs);
        if (!terminal) {
            // The field must be readable before typing, or the outcome could not be verified.
            QTRY_VERIFY_WITH_TIMEOUT(d.fieldReadable(app.pid()), kTimeoutMs);
        } else {
            // The terminal maps its window before its child has set up the tty, and a tty
            // being set up may drop what was typed; once the shell has opened the output file,
            // the child is running and reads every key.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), kTimeoutMs);
        }
        QCoro::waitFor(d.tracker.captureSession());
        QCOMPARE(d.tracker.sessionTarget()->pid, app.pid());

        const QString& typed = text;
        // Typed blind, a key tapped before changes only once the terminal can surely have read
        // it: seconds at every change of keys a long text needs.
        const Outcome outcome = d.insert(typed, terminal ? 4 * kTimeoutMs : kTimeoutMs);
        if (kind == "qt-ime") {
            // Behind an input method that answers keys asynchronously the order of characters
            // is not always kept under load, and typing stops at the first batch the field does
            // not show as typed. Whatever arrived, no character may be one the text does not
            // hold, nor held more often, and the verdict must say it truly: success exactly when
            // the field holds the text, else the copy offer.
            const QString held = app.dump();
            QVERIFY2(fromTheText(held, typed), qPrintable(held));
            QCOMPARE(outcome.method, held == typed ? method : QStringLiteral("likely_failed"));
            if (held != typed) qWarning("the input method reordered the text");
        } else {
            QCOMPARE(outcome.method, method);
            QCOMPARE(outcome.reason, reason);
            if (terminal) {
                QTRY_COMPARE_WITH_TIMEOUT(
                    [&] {
                        QFile f(out);
                        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll())
                                                           : QString();
                    }(),
                    typed, kTimeoutMs);
            } else {
                QCOMPARE(app.dump(), typed);
            }
        }
        // Our own typing never reads as the hot key.
        QCOMPARE(downs.count(), 0);
        QCOMPARE(ups.count(), 0);
        QCOMPARE(chords.count(), 0);
        // The spare keys are empty again, those kept for a late reader too, and nothing is left
        // to repair.
        QTRY_VERIFY_WITH_TIMEOUT(d.injector.keysReleased(), kTimeoutMs);
        QVERIFY(!QFile::exists(d.dir.filePath(QStringLiteral("spare-keys"))));
    }

    // A terminal answers no read: ten dictations called 300 ms apart start typing within
    // 300 ms of their call, never held back by what the one before left unconfirmed (that
    // wait was seconds), and the terminal reads every text whole and in order. On a machine
    // busy four times over a single start may pass 300 ms by a little; the median may not.
    void dictationsIntoATerminalStartAtOnce() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop d;
        const TerminalDictations run = TerminalDictations::run(d, TerminalDictations::sample(),
                                                               std::chrono::milliseconds(300));
        QCOMPARE(run.startMs.size(), size_t(TerminalDictations::sample().size()));
        QString starts;
        for (size_t i = 0; i < run.startMs.size(); ++i) {
            QCOMPARE(run.methods.at(qsizetype(i)), QStringLiteral("unknown_after_injection"));
            starts += QStringLiteral(" %1").arg(qRound(run.startMs[i]));
        }
        std::vector<double> sorted = run.startMs;
        std::sort(sorted.begin(), sorted.end());
        QVERIFY2(sorted[sorted.size() / 2] <= 300, qPrintable(starts));
        QVERIFY2(sorted.back() <= 1000, qPrintable(starts));
        QCOMPARE(run.arrived, run.expected);
    }

    // Return in a one-line field would send what was typed so far: there the line break
    // arrives as a space and the whole text stays in the field.
    void lineBreakInASingleLineFieldIsASpace() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop d;
        DesktopApp app;
        QVERIFY(app.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("line")}));
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(d.fieldReadable(app.pid()), kTimeoutMs);
        QCoro::waitFor(d.tracker.captureSession());
        const Outcome outcome = d.insert(kText);
        QCOMPARE(outcome.method, QStringLiteral("verified_success"));
        QCOMPARE(app.dump(), QString(kText).replace(u'\n', u' '));
    }

    void insertKeepsTheMainLoopRunningWhileTheTargetHangs() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop d;
        DesktopApp app;
        // A GTK field that stops answering anything, the accessibility bus included, once it
        // has the focus.
        QVERIFY(app.start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(ORVEL_GTK_FIELD), QStringLiteral("hang")}));
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), kTimeoutMs);
        QVERIFY(app.waitForOutput("hung"));
        QCoro::waitFor(d.tracker.captureSession());
        QCOMPARE(d.tracker.sessionTarget()->pid, app.pid());

        // The longest pause of the main loop while the insert runs, from a 5 ms tick.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        int ticks = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
        });
        clock.start();
        tick.start();
        const Outcome outcome = d.insert(QStringLiteral("hello"));
        tick.stop();
        longest = std::max(longest, clock.elapsed() - last);
        qInfo("main loop: longest pause %lld ms over %d ticks", longest, ticks);
        // Typed, but the field cannot be read back.
        QCOMPARE(outcome.method, QStringLiteral("unknown_after_injection"));
        // A read that waited for the hung target would stall it for at least its whole time
        // limit (300 ms); a busy machine alone has paused it for up to about 200 ms.
        QVERIFY2(longest < 300,
                 qPrintable(
                     QStringLiteral("main loop stalled %1 ms (%2 ticks)").arg(longest).arg(ticks)));
    }

    void readsNeverWaitForTheMainLoop_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("GTK 3 text view") << "gtk";
        QTest::newRow("browser text area") << "browser";
    }

    // The main loop runs meanwhile, as in the application, and must never take the replies
    // meant for the reader: a read then waited out its call's time limit, or longer.
    void readsNeverWaitForTheMainLoop() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QFETCH(QString, kind);
        RealDesktop d;
        DesktopApp app;
        if (kind == "gtk") {
            QVERIFY(
                app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_FIELD)}));
        } else {
            const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
            QVERIFY2(!chromium.isEmpty(), "chromium is missing; scripts/install-deps installs it");
            QVERIFY(app.startBrowser(chromium, d.dir.path()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), 4 * kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(d.fieldReadable(app.pid()), 4 * kTimeoutMs);

        // The main loop turns as fast as it can, as it does while an insert runs.
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, &busy, [] {});
        busy.start(0);
        auto times = std::make_shared<QList<qint64>>();
        QEventLoop loop;
        QTimer::singleShot(4 * kTimeoutMs, &loop, &QEventLoop::quit);
        readRepeatedly(&d.ax, app.pid(), 60, times, &loop);
        if (times->size() < 60) loop.exec();
        busy.stop();
        QCOMPARE(times->size(), 60);
        // A reply lost to the main loop fails its call after the call's limit (300 ms), so
        // every read must have answered; and a read that waited for the main loop would do so
        // every time, while a busy machine delays only some: the median stays well inside the
        // limit.
        for (const qint64 ms : *times) {
            QVERIFY2(ms >= 0, "a read failed: its reply never reached it");
        }
        QList<qint64> sorted = *times;
        std::sort(sorted.begin(), sorted.end());
        const qint64 median = sorted[sorted.size() / 2];
        QVERIFY2(median < 150, qPrintable(QStringLiteral("median read %1 ms").arg(median)));
        app.process.terminate();
        QVERIFY(app.process.waitForFinished(kTimeoutMs));
    }

    // A browser's text area, read through its large accessibility tree: every insertion is
    // verified, and the read-back holds them all in order.
    void browserTextAreaVerifiesEveryInsertion() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        QVERIFY2(!chromium.isEmpty(), "chromium is missing; scripts/install-deps installs it");
        RealDesktop d;
        DesktopApp app;
        QVERIFY(app.startBrowser(chromium, d.dir.path()));
        // A browser starts slowly on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), 4 * kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(d.fieldReadable(app.pid()), 4 * kTimeoutMs);
        QCoro::waitFor(d.tracker.captureSession());
        QString expected;
        for (int i = 0; i < 5; ++i) {
            const QString text = QStringLiteral("你好 world 第%1句。").arg(i);
            const Outcome outcome = d.insert(text);
            QCOMPARE(outcome.method, QStringLiteral("verified_success"));
            expected += text;
        }
        QCOMPARE(readText(d.ax, app.pid()).value, std::optional<QString>(expected));
        // Its helper processes leave with it.
        app.process.terminate();
        QVERIFY(app.process.waitForFinished(kTimeoutMs));
    }

    void spareKeysComeBack_data() {
        QTest::addColumn<bool>("crash");
        QTest::newRow("job ends") << false;
        QTest::newRow("crash, repaired at the next start") << true;
    }

    // Only keys without symbols of their own carry characters, and afterwards every key holds
    // what it held before, also when the typing process died in the middle.
    void spareKeysComeBack() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QFETCH(bool, crash);
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("spare-keys"));
        const std::vector<std::vector<unsigned long>> before = coreKeymap();
        QVERIFY(!before.empty());
        int lo = 0;
        int hi = 0;
        {
            Display* d = XOpenDisplay(nullptr);
            QVERIFY(d);
            XDisplayKeycodes(d, &lo, &hi);
            XCloseDisplay(d);
        }
        {
            X11KeySynthesizer keys(record);
            const std::vector<int> spares = keys.beginJob();
            QCOMPARE(int(spares.size()), keysWithoutSymbols());
            for (int code : spares) QVERIFY(before[size_t(code - lo)].empty());
            std::vector<KeyAssignment> all;
            char32_t cp = 0x4e00;
            for (int code : spares) all.push_back({code, cp++});
            all.back().codePoint = 0xe9;  // a Latin-1 symbol as well
            QVERIFY(keys.remap(all));
            QVERIFY(coreKeymap() != before);
            // Emptying a key is a change of its own.
            QVERIFY(keys.remap({{spares.front(), 0}}));
            QVERIFY(coreKeymap()[size_t(spares.front() - lo)].empty());
            if (!crash) keys.endJob();
        }
        if (crash) {
            QVERIFY(QFile::exists(record));
            X11KeySynthesizer next(record);
            next.repairAfterCrash();
        }
        QVERIFY(!QFile::exists(record));
        QCOMPARE(coreKeymap(), before);
    }

    // A key another client has grabbed is never typed on: its taps would go to that client.
    void keysGrabbedByAnotherClientAreLeftOut() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QTemporaryDir dir;
        X11KeySynthesizer probe(dir.filePath(QStringLiteral("probe")));
        const std::vector<int> all = probe.beginJob();
        probe.endJob();
        QVERIFY(all.size() > 4);
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const Window root = DefaultRootWindow(other);
        XGrabKey(other, all[1], AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        X11KeySynthesizer keys(dir.filePath(QStringLiteral("spare-keys")));
        const std::vector<int> spares = keys.beginJob();
        QCOMPARE(spares.size(), all.size() - 1);
        QVERIFY(std::find(spares.begin(), spares.end(), all[1]) == spares.end());
        // A grab that comes while typing refuses the change that would use the key.
        XGrabKey(other, all[2], AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        QVERIFY(!keys.remap({{all[2], U'a'}}));
        QVERIFY(keys.remap({{all[3], U'a'}}));
        keys.endJob();
        XCloseDisplay(other);
    }

    // A key held past the repeat delay (the typing process or the X server starved between
    // the press and the release) still types its character once, and the key repeats again
    // after the job, also when the typing process died in the middle.
    void aKeyHeldPastTheRepeatDelayTypesOnce_data() {
        QTest::addColumn<bool>("crash");
        QTest::newRow("job ends") << false;
        QTest::newRow("crash, repaired at the next start") << true;
    }

    void aKeyHeldPastTheRepeatDelayTypesOnce() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QFETCH(bool, crash);
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("spare-keys"));
        Display* d = XOpenDisplay(nullptr);
        QVERIFY(d);
        unsigned delay = 0;
        unsigned interval = 0;
        XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 50, 20);
        const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(d, window, KeyPressMask | StructureNotifyMask);
        XMapRaised(d, window);
        XEvent event;
        do XNextEvent(d, &event);
        while (event.type != MapNotify);
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        // A typing process killed in the middle of a job on this display, in an earlier test,
        // leaves its keys not repeating until its own next start repairs them: every key
        // repeats before this test begins.
        for (int key = 8; key < 256; ++key) {
            XKeyboardControl on{};
            on.key = key;
            on.auto_repeat_mode = AutoRepeatModeOn;
            XChangeKeyboardControl(d, KBKey | KBAutoRepeatMode, &on);
        }
        XSync(d, False);

        const auto repeats = [d](int code) {
            XKeyboardState state{};
            XGetKeyboardControl(d, &state);
            return (state.auto_repeats[code / 8] & (1 << (code % 8))) != 0;
        };
        int code = 0;
        {
            X11KeySynthesizer keys(record);
            const std::vector<int> spares = keys.beginJob();
            QVERIFY(!spares.empty());
            code = spares.front();
            QVERIFY(repeats(code));
            QVERIFY(keys.remap({{code, U'x'}}));
            QVERIFY(keys.key(code, true));
            keys.pause(std::chrono::milliseconds(400));  // eight times the repeat delay
            QVERIFY(keys.key(code, false));
            keys.pause(std::chrono::milliseconds(100));
            if (!crash) keys.endJob();
        }
        if (crash) X11KeySynthesizer(record).repairAfterCrash();
        XSync(d, False);
        int presses = 0;
        while (XPending(d)) {
            XNextEvent(d, &event);
            if (event.type == KeyPress && int(event.xkey.keycode) == code) ++presses;
        }
        const bool repeatsAfter = repeats(code);
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay, interval);
        XDestroyWindow(d, window);
        XCloseDisplay(d);
        QCOMPARE(presses, 1);
        QVERIFY(repeatsAfter);
    }

    void physicalHotkeyIsReportedAndSyntheticOnlyWhileNotMuted() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QtScheduler scheduler;
        QTemporaryDir dir;
        X11KeyEventSource source;
        HotkeyMonitor monitor(source, scheduler, dir.filePath(QStringLiteral("hotkey.log")));
        QVERIFY(monitor.start());
        QSignalSpy downs(&monitor, &HotkeyMonitor::down);
        QSignalSpy ups(&monitor, &HotkeyMonitor::up);
        XTestInput keyboard;
        QVERIFY(keyboard.ready());

        keyboard.key(X11KeyEventSource::rightAltCode, true);
        QTRY_COMPARE_WITH_TIMEOUT(downs.count(), 1, kTimeoutMs);
        QTest::qWait(60);  // past the bounce window
        keyboard.key(X11KeyEventSource::rightAltCode, false);
        QTRY_COMPARE_WITH_TIMEOUT(ups.count(), 1, kTimeoutMs);

        // While we type, the synthetic device is ignored altogether.
        monitor.setMuted(true);
        keyboard.syntheticKey(X11KeyEventSource::rightAltCode, true);
        keyboard.syntheticKey(X11KeyEventSource::rightAltCode, false);
        monitor.setMuted(false);
        // A remote-desktop user's key comes the same way and counts when we do not type; its
        // arrival also shows that the muted pair before it was seen and dropped.
        QTest::qWait(60);
        keyboard.syntheticKey(X11KeyEventSource::rightAltCode, true);
        QTRY_COMPARE_WITH_TIMEOUT(downs.count(), 2, kTimeoutMs);
        keyboard.syntheticKey(X11KeyEventSource::rightAltCode, false);
        QTRY_COMPARE_WITH_TIMEOUT(ups.count(), 2, kTimeoutMs);
    }

    void foreignKeyboardGrabIsSecureInput() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop d;
        QVERIFY(!QCoro::waitFor(d.secure.refresh()));
        {
            DesktopApp grabber;
            QVERIFY(grabber.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("grab")}));
            QTRY_VERIFY_WITH_TIMEOUT(d.secure.keyboardGrabbedElsewhere(), kTimeoutMs);
            QVERIFY(d.secure.isSecureInputEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!QCoro::waitFor(d.secure.refresh()), kTimeoutMs);
    }

    // On a real display the clipboard write is read back: it reports that the text is there.
    void clipboardWriteIsReadBack() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop d;
        QVERIFY(d.pasteboard.writeText(kText));
        QCOMPARE(QGuiApplication::clipboard()->text(), kText);
        QVERIFY(d.pasteboard.types().contains(QStringLiteral("text/plain;charset=utf-8")));
    }

    void passwordFieldIsNeverTypedIntoNorRead() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        RealDesktop d;
        DesktopApp app;
        QVERIFY(app.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("password")}));
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(d.secure.passwordFieldFocused()), kTimeoutMs);
        QCoro::waitFor(d.tracker.captureSession());
        const qint64 clipboardBefore = d.pasteboard.changeCount();
        const Outcome outcome = d.insert(kText);
        QCOMPARE(outcome, (Outcome{false, QStringLiteral("known_preflight_failure"),
                                   QStringLiteral("secure-input")}));
        QCOMPARE(d.pasteboard.changeCount(), clipboardBefore);
        QCOMPARE(app.dump(), QString());
        const TextSnapshot read = readText(d.ax, app.pid());
        QVERIFY(!read.value && !read.selection);
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestX11Typing test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestX11Typing.moc"
