// Inserts short dictated sentences into real applications and reports how long each
// accessibility read took as awaited on the main thread, the longest pause of the main loop
// while the insertions ran, and how many insertions were verified. Targets: a Qt text field,
// a GTK 3 text view and, when it is installed, Chromium showing a <textarea> from a local file.
// Usage: bench_atspi [qt|gtk|chromium]... (all by default).

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "platform/linux/AtSpiAccessibility.h"

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;

namespace {

// Bounds two different waits, the one for a target's field to appear and the one for each single
// insertion, so a target that hangs can take far longer than a minute in total.
constexpr int kTimeoutMs = 60000;

using Samples = std::shared_ptr<std::vector<double>>;

double elapsedMs(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The real reader, with the time of every read as the main thread sees it.
class TimedAccessibility : public Accessibility {
  public:
    explicit TimedAccessibility(Accessibility& inner) : inner_(inner) {}
    // Each read copies this pointer into its own coroutine frame before it suspends, so when it
    // resumes it can record its time without going through the object. A holder of the pointer
    // sees the same vector, which is why main empties it in place rather than replacing it.
    Samples samples = std::make_shared<std::vector<double>>();

    QCoro::Task<qint64> focusedApplicationPid() override {
        Samples out = samples;
        QElapsedTimer t;
        t.start();
        // The clock is already running when the inner read is called, so work done before the
        // first suspension counts, and so does the time the finished read waits for a busy main
        // loop to resume it.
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

// Takes the samples by value because it sorts them, leaving the recorded order alone. The index is
// p times the count, rounded down and clamped to the last element: of 10 samples, 0.5 picks index
// 5 and 1.0 gives 10, clamped to 9, the maximum. No samples give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, since that is when Qt picks its platform
    // plugin; it also replaces a value set by the caller.
    qputenv("QT_QPA_PLATFORM", "xcb");
    AtSpiAccessibility::keepGLibOffTheMainThread();
    QApplication app(argc, argv);
    QStringList wanted = app.arguments().mid(1);
    if (wanted.isEmpty()) wanted = {"qt", "gtk", "chromium"};
    AtSpiAccessibility real;
    TimedAccessibility ax(real);
    RealDesktop desk(ax);
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));

    int failures = 0;
    for (const QString& name : wanted) {
        DesktopApp target;
        int inserts = 20;
        bool started = false;
        if (name == "qt") {
            started = target.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")});
        } else if (name == "gtk") {
            started =
                target.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_FIELD)});
        } else if (name == "chromium") {
            // An absent Chromium is a skip, not a failure, so it leaves the exit code alone.
            if (chromium.isEmpty()) {
                std::fprintf(stderr, "bench: chromium is not installed, skipped\n");
                continue;
            }
            inserts = 50;
            started = target.startBrowser(chromium, desk.dir.path());
        } else {
            continue;
        }
        // A target that fails here counts as one failure and the remaining ones are still
        // measured. The field is not waited for when the start itself failed.
        if (!started || !desk.waitForField(target.pid(), kTimeoutMs)) {
            std::fprintf(stderr, "bench: %s did not come up\n", qPrintable(name));
            ++failures;
            continue;
        }
        QCoro::waitFor(desk.tracker.captureSession());
        // Emptied only after the field wait and the session capture, so that any reads they made
        // stay out of the figures.
        ax.samples->clear();

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        // Records the longest gap between two ticks. The 5 ms interval is part of it: ticks at 100
        // and 160 ms give 60, and an idle loop still shows about 5.
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        tick.start();
        int verified = 0;
        for (int i = 0; i < inserts; ++i) {
            // The index goes into the sentence, so no two insertions into one target carry the
            // same text.
            const TextInjector::Outcome out =
                desk.insert(QStringLiteral("你好 world 第%1句。").arg(i), kTimeoutMs);
            if (out.method == QStringLiteral("verified_success")) ++verified;
        }
        tick.stop();
        const std::vector<double>& s = *ax.samples;
        // Strictly over: a read of exactly 300 ms does not count.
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
        // One insertion short of verified or one slow read fails the target, while the main loop
        // pause is only reported.
        if (verified != inserts || over > 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
