// The correction analysis as the sheet runs it on every edit: a 2,000-character dictation
// against a corrected copy (within the exact bound), and two 20,000-character texts (above
// it: the distance only). Medians of several runs.

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "learn/CorrectionAnalyzer.h"

using namespace orvel;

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

double medianMs(const QString& a, const QString& b, qint64* distance) {
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const CorrectionAnalysis analysis = CorrectionAnalyzer::analyze(a, b);
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        *distance = analysis.editDistance;
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    qint64 distance = 0;
    const QString shortText = dictation(2000, 1);
    const double exact = medianMs(shortText, corrected(shortText), &distance);
    std::printf(
        "BENCH correction_analysis_ms %.2f ms (2000 characters, corrected copy, distance %lld)\n",
        exact, static_cast<long long>(distance));
    const double bounded = medianMs(dictation(20000, 2), dictation(20000, 3), &distance);
    std::printf("BENCH correction_analysis_ms %.2f ms (two 20000-character texts, distance %lld)\n",
                bounded, static_cast<long long>(distance));
    return 0;
}
