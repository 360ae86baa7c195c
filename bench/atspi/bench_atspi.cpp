// Inserts short dictated sentences into real applications and reports how long each
// accessibility read took as awaited on the main thread, the longest pause of the main loop
// while the insertions ran, and how many insertions were verified. Targets: a Qt text field,
// a GTK 3 text view and, when it is installed, Chromium showing a <textarea> from a local file.
// Usage: bench_atspi [qt|gtk|chromium]... (all by default).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "inject/TextInjector.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11ModifierState.h"
#include "platform/linux/X11Permissions.h"
#include "platform/linux/X11SecureInput.h"
#include "platform/linux/X11Workspace.h"

using namespace orvel;

namespace {

constexpr int kTimeoutMs = 60000;

using Samples = std::shared_ptr<std::vector<double>>;

double elapsedMs(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The real reader, with the time of every read as the main thread sees it.
class TimedAccessibility : public Accessibility {
  public:
    explicit TimedAccessibility(Accessibility& inner) : inner_(inner) {}
    Samples samples = std::make_shared<std::vector<double>>();

    QCoro::Task<qint64> focusedApplicationPid() override {
        Samples out = samples;
        QElapsedTimer t;
        t.start();
        QCoro::Task<qint64> reading = inner_.focusedApplicationPid();
        const qint64 pid = co_await reading;
        out->push_back(elapsedMs(t));
        co_return pid;
    }
    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 pid) override {
        Samples out = samples;
        QElapsedTimer t;
        t.start();
        QCoro::Task<std::optional<FocusedElement>> reading = inner_.focusedElement(pid);
        std::optional<FocusedElement> element = co_await reading;
        out->push_back(elapsedMs(t));
        co_return element;
    }
    QCoro::Task<TextSnapshot> focusedText(qint64 pid) override {
        Samples out = samples;
        QElapsedTimer t;
        t.start();
        QCoro::Task<TextSnapshot> reading = inner_.focusedText(pid);
        TextSnapshot snap = co_await reading;
        out->push_back(elapsedMs(t));
        co_return snap;
    }

  private:
    Accessibility& inner_;
};

QCoro::Task<void> insertOnce(TextInjector* injector, QString text,
                             std::shared_ptr<std::optional<TextInjector::Outcome>> out,
                             QPointer<QEventLoop> loop) {
    QCoro::Task<TextInjector::Outcome> inserting = injector->insert(std::move(text));
    *out = co_await inserting;
    if (loop) loop->quit();
}

struct App {
    QProcess process;
    ~App() {
        process.kill();
        process.waitForFinished(5000);
    }
};

bool waitFor(const std::function<bool()>& ready) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > kTimeoutMs) return false;
        QTest::qWait(50);
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QStringList wanted = app.arguments().mid(1);
    if (wanted.isEmpty()) wanted = {"qt", "gtk", "chromium"};
    QTemporaryDir dir;
    QtScheduler scheduler;
    X11KeySynthesizer keys(dir.filePath(QStringLiteral("spare-keys")));
    X11ModifierState modifiers;
    QtPasteboard pasteboard;
    AtSpiAccessibility real;
    TimedAccessibility ax(real);
    X11SecureInput secure(ax);
    X11Permissions permissions;
    X11Workspace workspace;
    FrontAppTracker tracker(workspace, ax, modifiers);
    TextInjector injector(TextInjector::Ports{scheduler, keys, modifiers, pasteboard, secure,
                                              permissions, ax, workspace, tracker});

    const QString page = dir.filePath(QStringLiteral("field.html"));
    {
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(
            "<!doctype html><meta charset=utf-8><title>field</title>"
            "<textarea autofocus style='width:95vw;height:90vh'></textarea>");
    }
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));

    int failures = 0;
    for (const QString& name : wanted) {
        App target;
        int inserts = 20;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        target.process.setProcessEnvironment(env);
        if (name == "qt") {
            target.process.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")});
        } else if (name == "gtk") {
            target.process.start(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral(ORVEL_GTK_FIELD)});
        } else if (name == "chromium") {
            if (chromium.isEmpty()) {
                std::fprintf(stderr, "bench: chromium is not installed, skipped\n");
                continue;
            }
            inserts = 50;
            target.process.start(
                chromium,
                {QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--no-sandbox"),
                 QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                 QStringLiteral("--disable-gpu"), QStringLiteral("--password-store=basic"),
                 QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("chromium")),
                 QStringLiteral("--app=file://") + page});
        } else {
            continue;
        }
        if (!target.process.waitForStarted(kTimeoutMs) || !waitFor([&] {
                const std::optional<RunningApp> f = workspace.frontmostApplication();
                return f && f->pid == target.process.processId();
            }) ||
            !waitFor([&] {
                return QCoro::waitFor(real.focusedText(target.process.processId()))
                    .value.has_value();
            })) {
            std::fprintf(stderr, "bench: %s did not come up\n", qPrintable(name));
            ++failures;
            continue;
        }
        QCoro::waitFor(tracker.captureSession());
        ax.samples->clear();

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        tick.start();
        int verified = 0;
        for (int i = 0; i < inserts; ++i) {
            auto out = std::make_shared<std::optional<TextInjector::Outcome>>();
            QEventLoop loop;
            QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
            insertOnce(&injector, QStringLiteral("你好 world 第%1句。").arg(i), out, &loop);
            if (!*out) loop.exec();
            if (*out && (*out)->method == QStringLiteral("verified_success")) ++verified;
        }
        tick.stop();
        const std::vector<double>& s = *ax.samples;
        const auto over = std::count_if(s.begin(), s.end(), [](double ms) { return ms > 300; });
        const QByteArray n = name.toLatin1();
        std::printf("BENCH atspi_%s_read_p50_ms %.1f ms\n", n.constData(), percentile(s, 0.5));
        std::printf("BENCH atspi_%s_read_p90_ms %.1f ms\n", n.constData(), percentile(s, 0.9));
        std::printf("BENCH atspi_%s_read_max_ms %.1f ms\n", n.constData(), percentile(s, 1.0));
        std::printf("BENCH atspi_%s_reads %zu count\n", n.constData(), s.size());
        std::printf("BENCH atspi_%s_reads_over_300ms %ld count\n", n.constData(), long(over));
        std::printf("BENCH atspi_%s_verified %d of %d\n", n.constData(), verified, inserts);
        std::printf("BENCH atspi_%s_main_loop_max_pause_ms %lld ms\n", n.constData(), longest);
        std::fflush(stdout);
        if (verified != inserts || over > 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
