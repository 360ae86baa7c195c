// Many insertions of texts with many distinct characters into real applications on the test
// desktop, with a stand-in for a desktop's key daemon (it grabs the multimedia and launcher
// keys and grabs them again late after every keymap change) and a target that reads its
// events late (stopped and continued over and over): every text arrives exactly, and no key
// ever reaches the daemon. Optionally with every core busy.

#include <QApplication>
#include <QCoroTask>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "harness/CpuLoad.h"
#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "platform/linux/X11Display.h"

// Last: Xlib's macros break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr int kInsertions = 30;

// A desktop daemon's passive grabs on every key whose symbol is a multimedia or launcher
// symbol, taken again 100 ms after each keymap change, as such daemons do when they get to
// it. Counts the key presses its grabs took.
class KeyDaemon {
  public:
    KeyDaemon() : thread_([this] { run(); }) {}
    ~KeyDaemon() {
        stop_ = true;
        thread_.join();
    }
    bool ready() const { return grabbed_.load() > 0; }
    int taken() const { return taken_.load(); }
    int regrabs() const { return regrabs_.load(); }

  private:
    void grabAll(Display* d, X11Display& display, std::set<int>& held) {
        const Window root = DefaultRootWindow(d);
        for (int code : held) XUngrabKey(d, code, AnyModifier, root);
        held.clear();
        int lo = 0;
        int hi = 0;
        XDisplayKeycodes(d, &lo, &hi);
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(d, KeyCode(lo), hi - lo + 1, &perCode);
        for (int code = lo; code <= hi && syms; ++code) {
            for (int i = 0; i < perCode; ++i) {
                const KeySym sym = syms[(code - lo) * perCode + i];
                if (sym >= 0x1008FF00 && sym <= 0x1008FFFF) {
                    XGrabKey(d, code, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
                    held.insert(code);
                    break;
                }
            }
        }
        if (syms) XFree(syms);
        display.syncError();
        grabbed_ = int(held.size());
    }

    void run() {
        X11Display display;
        if (!display) return;
        Display* d = display.get();
        int xkbEvent = 0;
        if (!XkbQueryExtension(d, nullptr, &xkbEvent, nullptr, nullptr, nullptr)) return;
        XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        std::set<int> held;
        grabAll(d, display, held);
        std::optional<std::chrono::steady_clock::time_point> regrabAt;
        while (!stop_) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 10);
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == KeyPress) ++taken_;
                if (event.type == xkbEvent &&
                    reinterpret_cast<XkbEvent*>(&event)->any.xkb_type == XkbMapNotify) {
                    regrabAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                }
            }
            if (regrabAt && std::chrono::steady_clock::now() >= *regrabAt) {
                regrabAt.reset();
                grabAll(d, display, held);
                ++regrabs_;
            }
        }
        for (int code : held) XUngrabKey(d, code, AnyModifier, DefaultRootWindow(d));
        display.syncError();
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> grabbed_{0};
    std::atomic<int> taken_{0};
    std::atomic<int> regrabs_{0};
    std::thread thread_;
};

// Stops the process for 150 ms of every 300 ms: it reads its events, the keymap changes among
// them, late and in bursts.
class LateReader {
  public:
    explicit LateReader(qint64 pid) : pid_(pid) {
        timer_.setInterval(150);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            stopped_ = !stopped_;
            ::kill(pid_t(pid_), stopped_ ? SIGSTOP : SIGCONT);
        });
        timer_.start();
    }
    ~LateReader() {
        timer_.stop();
        ::kill(pid_t(pid_), SIGCONT);
    }

  private:
    qint64 pid_;
    bool stopped_ = false;
    QTimer timer_;
};

// Texts of 30 to 60 distinct characters: Chinese, Latin letters and digits, punctuation,
// with repeats, as dictations have them.
QStringList texts(int count) {
    QString pool = QStringLiteral(
        "我们今天讨论一下这个项目的进度主要是关于语音输入部分目前识别准确率已经很高但在嘈杂环境里还"
        "需"
        "要改进另外用户反馈说速度有点慢特别长段落时候下周会发布新版本请大家提前准备测试用例");
    pool += QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    pool += QStringLiteral("，。！？、：；“”（）,.!?:;'\"()-+%@#éüñß°«»");
    std::mt19937 random(20261215);
    QStringList out;
    for (int t = 0; t < count; ++t) {
        std::uniform_int_distribution<int> distinct(30, 60);
        QString chars = pool;
        std::shuffle(chars.begin(), chars.end(), random);
        chars.truncate(distinct(random));
        QString text = chars;
        std::uniform_int_distribution<int> pick(0, int(chars.size()) - 1);
        for (int i = 0; i < chars.size() / 2; ++i) text += chars[pick(random)];
        std::shuffle(text.begin(), text.end(), random);
        out << text;
    }
    return out;
}

// The field's text once it answers: the target is stopped half the time, and a read then
// runs out of time.
std::optional<QString> fieldText(RealDesktop& d, qint64 pid) {
    std::optional<QString> text;
    RealDesktop::waitUntil(
        [&] {
            text = QCoro::waitFor(d.ax.focusedText(pid)).value;
            return text.has_value();
        },
        kTimeoutMs);
    return text;
}

}  // namespace

class TestTypingExactness : public QObject {
    Q_OBJECT

  private slots:
    void everyTextArrivesExactly_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("busy");
        for (const bool busy : {false, true}) {
            const QString suffix = busy ? QStringLiteral(", every core busy") : QString();
            QTest::addRow("%s", qPrintable("GTK 3 text view" + suffix)) << "gtk" << busy;
            QTest::addRow("%s", qPrintable("Qt text edit" + suffix)) << "qt" << busy;
            QTest::addRow("%s", qPrintable("browser text area" + suffix)) << "browser" << busy;
        }
    }

    void everyTextArrivesExactly() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QFETCH(QString, kind);
        QFETCH(bool, busy);
        RealDesktop d;
        KeyDaemon daemon;
        QTRY_VERIFY_WITH_TIMEOUT(daemon.ready(), kTimeoutMs);
        DesktopApp app;
        if (kind == "gtk") {
            QVERIFY(
                app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_FIELD)}));
        } else if (kind == "qt") {
            QVERIFY(app.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}));
        } else {
            const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
            QVERIFY2(!chromium.isEmpty(), "chromium is missing; scripts/install-deps installs it");
            QVERIFY(app.startBrowser(chromium, d.dir.path()));
        }
        QVERIFY2(d.waitForField(app.pid(), 4 * kTimeoutMs), "the field did not come up");
        test::CpuLoad load;
        if (busy) QVERIFY2(load.start(), "stress-ng is missing; scripts/install-deps installs it");
        QCoro::waitFor(d.tracker.captureSession());
        QCOMPARE(d.tracker.sessionTarget()->pid, app.pid());

        int exact = 0;
        QStringList faults;
        {
            LateReader late(app.pid());
            for (const QString& text : texts(kInsertions)) {
                const std::optional<QString> before = fieldText(d, app.pid());
                QVERIFY(before.has_value());
                const TextInjector::Outcome out = d.insert(text, 6 * kTimeoutMs);
                const QString after = fieldText(d, app.pid()).value_or(QString());
                // A text that follows a word gets one space in front of it, and only then.
                const bool spaced = !before->isEmpty() && !before->back().isSpace() &&
                                    after == *before + QLatin1Char(' ') + text;
                const bool arrived = after == *before + text || spaced;
                // Whatever happened, the verdict is true to the field; a field that did not
                // answer while it was checked leaves it unknown.
                if (out.method == QStringLiteral("verified_success")) QVERIFY(arrived);
                if (out.method == QStringLiteral("likely_failed") && arrived) {
                    faults << QStringLiteral("%1 %2 though the whole text arrived (%3 offered)")
                                  .arg(out.method, out.reason)
                                  .arg(out.missing.size());
                }
                if (arrived) {
                    ++exact;
                } else {
                    faults << QStringLiteral("%1 %2 (%3 of %4 units)")
                                  .arg(out.method, out.reason)
                                  .arg(after.size() - before->size())
                                  .arg(text.size());
                }
            }
        }
        qInfo("%s: %d of %d insertions exact", qPrintable(kind), exact, kInsertions);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        // No tap went to the daemon, which grabbed its keys again after every change.
        QCOMPARE(daemon.taken(), 0);
        QVERIFY(daemon.regrabs() > 0);
        app.process.terminate();
        QVERIFY(app.process.waitForFinished(kTimeoutMs));
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    // Thirty insertions into a target that is stopped half the time, with every core busy,
    // take minutes on a small machine.
    qputenv("QTEST_FUNCTION_TIMEOUT", "3000000");
    QApplication app(argc, argv);
    TestTypingExactness test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestTypingExactness.moc"
