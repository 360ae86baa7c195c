// Types a 500-character mixed Chinese/English text into a real Qt text field and reports the
// typing speed (characters per second of the typing job alone) and the time of a whole
// verified insertion, as medians of several runs. Every run checks that every character
// arrived. Then the share of insertions of the same text that arrive exactly in a browser's
// text area while every core is busy (stress-ng).
//
//   bench_typing [exact [qt|browser] [insertions] [text]]   only the exactness part

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "harness/CpuLoad.h"
#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "platform/linux/AtSpiAccessibility.h"

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;

namespace {

constexpr int kRuns = 5;
constexpr int kTimeoutMs = 20000;

// Dictation-like text: common Chinese characters (with their natural repeats) and English
// words, punctuation and line breaks.
QString benchText() {
    const QString chinese = QStringLiteral(
        "我们今天讨论一下这个项目的进度，主要是关于语音输入的部分。目前识别的准确率已经很高了，"
        "但是在嘈杂的环境里还需要改进。另外用户反馈说输入速度有点慢，特别是长段落的时候。"
        "下周我们会发布新的版本，请大家提前准备测试用例，有问题随时沟通。谢谢各位的支持！");
    const QStringList english = {QStringLiteral("API"),    QStringLiteral("release"),
                                 QStringLiteral("Qt 6.4"), QStringLiteral("benchmark"),
                                 QStringLiteral("GitHub"), QStringLiteral("OK")};
    QString text;
    int c = 0;
    int e = 0;
    while (text.size() < 500) {
        text += chinese.mid(c % chinese.size(), 11);
        c += 11;
        text += QLatin1Char(' ') + english[e++ % english.size()] + QLatin1Char(' ');
        if (e % 9 == 0) text += QLatin1Char('\n');
    }
    text.truncate(500);
    return text.trimmed();
}

QCoro::Task<void> typeOnly(TextInjector* injector, QString text, bool* done, QEventLoop* loop) {
    const uint64_t generation = injector->insertCancel().begin();
    QCoro::Task<void> typing = injector->typeOnQueue(std::move(text), generation);
    co_await typing;
    injector->insertCancel().end(generation);
    *done = true;
    loop->quit();
}

bool waitFor(const std::function<bool()>& ready) {
    return RealDesktop::waitUntil(ready, kTimeoutMs);
}

// The typing job with the event loop running as in the application: a polling wait would add
// its own period to every step of the job that waits for the main thread.
bool typeAndWait(TextInjector* injector, const QString& text) {
    bool done = false;
    QEventLoop loop;
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    typeOnly(injector, text, &done, &loop);
    if (!done) loop.exec();
    return done;
}

// The share of insertions that leave the field exactly as it was plus the text; -1 when the
// target did not come up.
double exactShare(RealDesktop& desk, const QString& kind, const QString& text, int insertions) {
    DesktopApp target;
    bool started = false;
    if (kind == QLatin1String("browser")) {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        started = !chromium.isEmpty() && target.startBrowser(chromium, desk.dir.path());
    } else {
        started = target.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")});
    }
    if (!started || !desk.waitForField(target.pid(), 4 * kTimeoutMs)) return -1;
    QCoro::waitFor(desk.tracker.captureSession());
    int exact = 0;
    for (int i = 0; i < insertions; ++i) {
        const QString before =
            QCoro::waitFor(desk.ax.focusedText(target.pid())).value.value_or(QString());
        const TextInjector::Outcome out = desk.insert(text, 4 * kTimeoutMs);
        const QString after =
            QCoro::waitFor(desk.ax.focusedText(target.pid())).value.value_or(QString());
        if (after == before + text && out.method == QStringLiteral("verified_success")) {
            ++exact;
        } else {
            qsizetype at = 0;
            const QString got = after.mid(before.size());
            while (at < got.size() && at < text.size() && got[at] == text[at]) ++at;
            std::fprintf(stderr,
                         "bench: insertion %d not exact (%s, %lld of %lld, differs at %lld)\n", i,
                         qPrintable(out.method), static_cast<long long>(got.size()),
                         static_cast<long long>(text.size()), static_cast<long long>(at));
        }
    }
    return double(exact) / insertions;
}

int reportExactness(RealDesktop& desk, const QString& kind, int insertions, const QString& text) {
    test::CpuLoad load;
    if (!load.start()) {
        std::fprintf(stderr, "bench: stress-ng is missing; scripts/install-deps installs it\n");
        return 1;
    }
    const double share = exactShare(desk, kind, text, insertions);
    if (share < 0) {
        std::fprintf(stderr, "bench: the %s did not come up\n", qPrintable(kind));
        return 1;
    }
    std::printf("BENCH typing_exact_under_load %.2f fraction\n", share);
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    AtSpiAccessibility::keepGLibOffTheMainThread();
    QApplication app(argc, argv);
    RealDesktop desk;
    const QString text = benchText();
    const long characters = text.size();
    const QStringList args = app.arguments();
    const bool exactOnly = args.value(1) == QLatin1String("exact");
    if (exactOnly) {
        return reportExactness(desk, args.value(2, QStringLiteral("browser")),
                               args.value(3, QStringLiteral("50")).toInt(),
                               args.size() > 4 ? args[4] : text);
    }

    std::vector<double> cps;
    std::vector<double> insertMs;
    for (int run = 0; run < kRuns; ++run) {
        for (const bool whole : {false, true}) {
            DesktopApp field;
            if (!field.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}) ||
                !desk.waitForField(field.pid(), kTimeoutMs)) {
                std::fprintf(stderr, "bench: the field did not come up\n");
                return 1;
            }
            QCoro::waitFor(desk.tracker.captureSession());
            QElapsedTimer t;
            t.start();
            if (whole) {
                const TextInjector::Outcome out = desk.insert(text, kTimeoutMs);
                insertMs.push_back(double(t.nsecsElapsed()) / 1e6);
                if (out.method != QStringLiteral("verified_success")) {
                    std::fprintf(stderr, "bench: insertion not verified (%s)\n",
                                 qPrintable(out.method));
                    return 1;
                }
            } else {
                if (!typeAndWait(&desk.injector, text)) {
                    std::fprintf(stderr, "bench: the typing job did not end\n");
                    return 1;
                }
                cps.push_back(double(characters) / (double(t.nsecsElapsed()) / 1e9));
            }
            if (!waitFor([&] { return field.dump() == text; })) {
                const QString got = field.dump();
                qsizetype i = 0;
                while (i < got.size() && i < text.size() && got[i] == text[i]) ++i;
                std::fprintf(stderr,
                             "bench: the field does not hold the text exactly (%lld of %lld "
                             "characters, first difference at %lld)\n",
                             static_cast<long long>(got.size()),
                             static_cast<long long>(text.size()), static_cast<long long>(i));
                std::fprintf(stderr, "got:  %s\nwant: %s\n", qPrintable(got.mid(i, 40)),
                             qPrintable(text.mid(i, 40)));
                return 1;
            }
        }
    }
    std::printf("BENCH typing_cjk_cps %.0f chars/s\n", median(cps));
    std::printf("BENCH typing_insert_verified_ms %.0f ms\n", median(insertMs));
    std::fflush(stdout);
    return reportExactness(desk, QStringLiteral("browser"), 50, text);
}
