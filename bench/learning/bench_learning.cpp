// The correction analysis as the sheet runs it on every edit: a 2,000-character dictation
// against a corrected copy (within the exact bound), and two 20,000-character texts (above
// it: the distance only). Medians of several runs, in wall time and in the thread's own CPU
// time, which a loaded machine inflates less.

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ThreadCpuClock.h"
#include "learn/CorrectionAnalyzer.h"

using namespace orvel;
using orvel::bench::ThreadCpuClock;

namespace {

constexpr int kRuns = 15;

// Mixed Chinese and English dictation text of about `length` characters.
QString dictation(qsizetype length, quint32 seed) {
    static const QString pieces[] = {
        QStringLiteral("明天下午"),   QStringLiteral("我们去"),
        QStringLiteral("北京开会"),   QStringLiteral("，"),
        QStringLiteral("把 README "), QStringLiteral("发给我"),
        QStringLiteral("。"),         QStringLiteral(" please open the file "),
        QStringLiteral("同步引擎"),   QStringLiteral("测试一下"),
        QStringLiteral(" Orvel ")};
    QRandomGenerator random(seed);
    QString text;
    while (text.size() < length) text += pieces[random.bounded(11)];
    return text.left(length);
}

// The copy a user corrects: a few words replaced here and there.
QString corrected(QString text) {
    text.replace(QStringLiteral("北京开会"), QStringLiteral("背景开会"));
    text.replace(QStringLiteral("README"), QStringLiteral("read me"));
    return text;
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
    qint64 distance = 0;
};

Timing median(const QString& a, const QString& b) {
    std::vector<double> wall;
    std::vector<double> cpu;
    Timing timing;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        const double cpuStart = ThreadCpuClock::nowMs();
        timer.start();
        const CorrectionAnalysis analysis = CorrectionAnalyzer::analyze(a, b);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(ThreadCpuClock::nowMs() - cpuStart);
        timing.distance = analysis.editDistance;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    timing.wallMs = wall[wall.size() / 2];
    timing.cpuMs = cpu[cpu.size() / 2];
    return timing;
}

}  // namespace

int main() {
    const QString shortText = dictation(2000, 1);
    const Timing exact = median(shortText, corrected(shortText));
    std::printf(
        "BENCH correction_analysis_ms %.2f ms (2000 characters, corrected copy, distance %lld, "
        "cpu %.2f ms)\n",
        exact.wallMs, static_cast<long long>(exact.distance), exact.cpuMs);
    const Timing bounded = median(dictation(20000, 2), dictation(20000, 3));
    std::printf(
        "BENCH correction_analysis_ms %.2f ms (two 20000-character texts, distance %lld, cpu "
        "%.2f ms)\n",
        bounded.wallMs, static_cast<long long>(bounded.distance), bounded.cpuMs);
    return 0;
}
