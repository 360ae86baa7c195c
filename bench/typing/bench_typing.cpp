// Typing speed of verified insertions into a real Qt text field, and their exactness under load.
//
// typing_ascii_cps: 200 ASCII characters (an English note: letters, digits, capitals,
// punctuation). typing_cjk_cps: a Chinese note of 193 characters, 145 of them distinct,
// punctuation included. Both count the text's characters over the time from the start of the
// insertion (the modifier wait included) to its verified outcome: the median of five insertions,
// each into a fresh field, every one of which must be verified_success and leave the field
// holding exactly the text.
//
// typing_partial_verdict_ms: from the call to the verdict of an insertion into a one-line field
// that holds 12 characters of the 55 typed: the median of five correct partial verdicts.
//
// typing_exact_under_load: the share of insertions, the two texts in turn, ten into the Qt field
// and ten into a browser's text area (the Qt field again without a browser), that leave the
// field exactly as it was plus the text and are verified_success, while stress-ng keeps every
// core busy.
//
// typing_terminal_second_dictation_start_ms: see reportTerminalStart.
//
// typing_starved_terminal_exact_ratio: see reportStarvedTerminal.
//
//   bench_typing [exact [qt|browser] [insertions] [text]]   only the exactness part
//   bench_typing partial                                     only the partial verdict
//   bench_typing terminal                                    only the terminal's figure
//   bench_typing starved [insertions]                        only the starved terminal's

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
#include <utility>

#include "harness/CpuLoad.h"
#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "harness/TerminalDictations.h"
#include "platform/linux/AtSpiAccessibility.h"

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;

namespace {

constexpr int kRuns = 5;
constexpr int kTimeoutMs = 20000;

QString asciiText() {
    return QStringLiteral(
        "Please move the weekly sync to Thursday at 3 pm, and ask Anna to send the draft of the Q3 "
        "report before noon. We still need the final numbers from sales; if they are late, we ship "
        "v2.4 without it. OK?");
}

QString cjkText() {
    return QStringLiteral(
        "关于下个月的产品发布，我们今天上午开会确认了几件事情：第一，测试团队需要在周五之前完成所有"
        "回"
        "归测试，并把发现的问题整理成清单发给开发组；第二，市场部的宣传材料还缺少新功能的截图，请设"
        "计"
        "同事尽快补上；第三，客户反馈的登录速度慢的问题已经定位，原因是服务器缓存配置错误，修复后预"
        "计"
        "能快一倍。另外，财务提醒大家本季度的差旅报销必须在月底前提交，逾期不再受理。如有疑问，请直"
        "接"
        "联系项目经理小王。");
}

// The number of insertions, of the texts in turn, that leave the field exactly as it was plus the
// text; -1 when the target did not come up.
int exactCount(RealDesktop& desk, const QString& kind, const QStringList& texts, int insertions) {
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
        const QString& text = texts[i % texts.size()];
        // What the field holds once every insertion before this one has arrived (as far as it
        // did): two reads that agree.
        QString before;
        QString last = QStringLiteral("-");
        RealDesktop::waitUntil(
            [&] {
                before =
                    QCoro::waitFor(desk.ax.focusedText(target.pid())).value.value_or(QString());
                return std::exchange(last, before) == before;
            },
            kTimeoutMs / 2);
        const TextInjector::Outcome out = desk.insert(text, 4 * kTimeoutMs);
        // A read of a loaded target can lag behind the field: read until it shows the text.
        QString after;
        RealDesktop::waitUntil(
            [&] {
                after = QCoro::waitFor(desk.ax.focusedText(target.pid())).value.value_or(QString());
                return after == before + text;
            },
            kTimeoutMs / 2);
        if (after == before + text && out.method == QStringLiteral("verified_success")) {
            ++exact;
        } else {
            qsizetype at = 0;
            const QString got = after.mid(before.size());
            while (at < got.size() && at < text.size() && got[at] == text[at]) ++at;
            std::fprintf(
                stderr, "bench: %s insertion %d not exact (%s, %lld of %lld, differs at %lld)\n",
                qPrintable(kind), i, qPrintable(out.method), static_cast<long long>(got.size()),
                static_cast<long long>(text.size()), static_cast<long long>(at));
        }
    }
    return exact;
}

int reportExactness(RealDesktop& desk, const QStringList& kinds, int insertions,
                    const QStringList& texts) {
    test::CpuLoad load;
    if (!load.start()) {
        std::fprintf(stderr, "bench: stress-ng is missing; scripts/install-deps installs it\n");
        return 1;
    }
    int exact = 0;
    int total = 0;
    for (const QString& kind : kinds) {
        int got = exactCount(desk, kind, texts, insertions);
        if (got < 0 && kind == QLatin1String("browser")) {
            std::fprintf(stderr, "bench: no browser; the Qt field takes its insertions\n");
            got = exactCount(desk, QStringLiteral("qt"), texts, insertions);
        }
        if (got < 0) {
            std::fprintf(stderr, "bench: the %s did not come up\n", qPrintable(kind));
            return 1;
        }
        exact += got;
        total += insertions;
    }
    std::printf("BENCH typing_exact_under_load %.2f fraction (%d of %d)\n", double(exact) / total,
                exact, total);
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Characters per second of verified insertions of text, each into a fresh field; 0 on a fault.
double insertionSpeed(RealDesktop& desk, const QString& text) {
    std::vector<double> cps;
    for (int run = 0; run < kRuns; ++run) {
        DesktopApp field;
        if (!field.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}) ||
            !desk.waitForField(field.pid(), kTimeoutMs)) {
            std::fprintf(stderr, "bench: the field did not come up\n");
            return 0;
        }
        QCoro::waitFor(desk.tracker.captureSession());
        QElapsedTimer t;
        t.start();
        const TextInjector::Outcome out = desk.insert(text, kTimeoutMs);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        if (out.method != QStringLiteral("verified_success")) {
            std::fprintf(stderr, "bench: insertion not verified (%s)\n", qPrintable(out.method));
            return 0;
        }
        if (!RealDesktop::waitUntil([&] { return field.dump() == text; }, kTimeoutMs)) {
            const QString got = field.dump();
            qsizetype i = 0;
            while (i < got.size() && i < text.size() && got[i] == text[i]) ++i;
            std::fprintf(stderr,
                         "bench: the field does not hold the text exactly (%lld of %lld "
                         "characters, first difference at %lld)\n",
                         static_cast<long long>(got.size()), static_cast<long long>(text.size()),
                         static_cast<long long>(i));
            return 0;
        }
        cps.push_back(double(text.size()) / seconds);
    }
    return median(cps);
}

// Milliseconds from the call to the verdict of insertions into a one-line field that holds at
// most 12 characters: the median of five, each a correct partial verdict offering exactly the
// rest; -1 on a fault.
double partialVerdictMs(RealDesktop& desk) {
    const QString text = QStringLiteral("Call me back after lunch, the line was busy all morning");
    DesktopApp field;
    if (!field.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("maxlength")}) ||
        !desk.waitForField(field.pid(), kTimeoutMs)) {
        std::fprintf(stderr, "bench: the one-line field did not come up\n");
        return -1;
    }
    QCoro::waitFor(desk.tracker.captureSession());
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        if (!field.clear() ||
            !RealDesktop::waitUntil(
                [&] {
                    return QCoro::waitFor(desk.ax.focusedText(field.pid())).value ==
                           std::optional<QString>(QString());
                },
                kTimeoutMs)) {
            std::fprintf(stderr, "bench: the one-line field did not empty\n");
            return -1;
        }
        QElapsedTimer t;
        t.start();
        const TextInjector::Outcome out = desk.insert(text, kTimeoutMs);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (out.reason != QStringLiteral("partial") || out.missing != text.mid(12) ||
            field.dump() != text.left(12)) {
            std::fprintf(stderr, "bench: not a correct partial verdict (%s %s, %lld offered)\n",
                         qPrintable(out.method), qPrintable(out.reason),
                         static_cast<long long>(out.missing.size()));
            return -1;
        }
    }
    return median(ms);
}

// typing_terminal_second_dictation_start_ms: ten dictations into xterm, which answers no read,
// each called 300 ms after the one before; the median, over the second to the tenth, of the
// time from the call to its first key. Every text must arrive.
int reportTerminalStart(RealDesktop& desk) {
    const test::TerminalDictations run = test::TerminalDictations::run(
        desk, test::TerminalDictations::sample(), std::chrono::milliseconds(300));
    if (run.startMs.size() != size_t(test::TerminalDictations::sample().size()) ||
        run.arrived != run.expected) {
        std::fprintf(stderr, "bench: the terminal did not get every dictation (%zu started)\n",
                     run.startMs.size());
        return 1;
    }
    const std::vector<double> later(run.startMs.begin() + 1, run.startMs.end());
    std::printf(
        "BENCH typing_terminal_second_dictation_start_ms %.1f ms (first %.1f, slowest "
        "%.1f)\n",
        median(later), run.startMs.front(), *std::max_element(later.begin(), later.end()));
    std::fflush(stdout);
    return 0;
}

// typing_starved_terminal_exact_ratio: the share of `insertions` lines
// (TerminalDictations::keyReuse in turn, each called 300 ms after the one before) that an xterm at
// niceness 19, while stress-ng keeps every core busy, reads exactly as dictated.
int reportStarvedTerminal(RealDesktop& desk, int insertions) {
    test::CpuLoad load;
    if (!load.start()) {
        std::fprintf(stderr, "bench: stress-ng is missing; scripts/install-deps installs it\n");
        return 1;
    }
    const QStringList sample = test::TerminalDictations::keyReuse();
    QStringList texts;
    for (int i = 0; i < insertions; ++i) texts << sample[i % sample.size()];
    const test::TerminalDictations run = test::TerminalDictations::run(
        desk, texts, std::chrono::milliseconds(300), 19, 20 * 60 * 1000);
    if (run.startMs.empty()) {
        std::fprintf(stderr, "bench: the starved terminal did not come up\n");
        return 1;
    }
    const QStringList lines = run.arrived.split(QLatin1Char('\n'));
    int exact = 0;
    for (int i = 0; i < insertions; ++i) {
        const QString want = texts[i].chopped(1);
        if (i < lines.size() && lines[i] == want) {
            ++exact;
        } else {
            std::fprintf(stderr, "bench: starved line %d not exact (%lld of %lld characters)\n", i,
                         static_cast<long long>(i < lines.size() ? lines[i].size() : -1),
                         static_cast<long long>(want.size()));
        }
    }
    std::printf("BENCH typing_starved_terminal_exact_ratio %.2f fraction (%d of %d)\n",
                double(exact) / insertions, exact, insertions);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    AtSpiAccessibility::keepGLibOffTheMainThread();
    QApplication app(argc, argv);
    RealDesktop desk;
    const QStringList texts{asciiText(), cjkText()};
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("terminal")) return reportTerminalStart(desk);
    if (args.value(1) == QLatin1String("starved")) {
        return reportStarvedTerminal(desk, args.value(2, QStringLiteral("64")).toInt());
    }
    if (args.value(1) == QLatin1String("exact")) {
        return reportExactness(desk, {args.value(2, QStringLiteral("browser"))},
                               args.value(3, QStringLiteral("20")).toInt(),
                               args.size() > 4 ? QStringList{args[4]} : texts);
    }
    if (args.value(1) == QLatin1String("partial")) {
        const double partial = partialVerdictMs(desk);
        if (partial < 0) return 1;
        std::printf("BENCH typing_partial_verdict_ms %.0f ms\n", partial);
        return 0;
    }
    const double ascii = insertionSpeed(desk, asciiText());
    if (ascii <= 0) return 1;
    std::printf("BENCH typing_ascii_cps %.0f chars/s\n", ascii);
    std::fflush(stdout);
    const double cjk = insertionSpeed(desk, cjkText());
    if (cjk <= 0) return 1;
    std::printf("BENCH typing_cjk_cps %.0f chars/s\n", cjk);
    std::fflush(stdout);
    const double partial = partialVerdictMs(desk);
    if (partial < 0) return 1;
    std::printf("BENCH typing_partial_verdict_ms %.0f ms\n", partial);
    std::fflush(stdout);
    if (reportTerminalStart(desk) != 0) return 1;
    if (reportStarvedTerminal(desk, 64) != 0) return 1;
    return reportExactness(desk, {QStringLiteral("qt"), QStringLiteral("browser")}, 10, texts);
}
