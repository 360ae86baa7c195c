// Rewriting a transcript with the user's aliases and choosing the polish candidates, both run
// once per dictation on the main thread: a 2,000-character text against 1,000 approved aliases.
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "learn/AliasStore.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

namespace {

constexpr int kAliases = 1000;
// Counted in QString's UTF-16 units, so one Chinese character of the filler weighs as much as one
// Latin letter.
constexpr int kTextLength = 2000;
constexpr int kAliasesInText = 20;
constexpr int kWarmups = 3;
// Odd, so the median is a real sample, the 16th of 31 once sorted.
constexpr int kRuns = 31;

// Heard forms that filler text never contains by chance: Latin ones start with "zq", Han ones
// come from characters the filler does not use.
QString heardForm(int i, std::mt19937& random) {
    static const QString han = QStringLiteral("欧维尔赛博朗克斯泰珀莱茵弗洛");
    std::uniform_int_distribution<int> pick(0, 25);
    if (i % 2 == 0) {
        // Three to seven random letters follow the prefix, then the index: i = 4 gives "zq", seven
        // letters and "4". The index at the end keeps all forms distinct even when the random
        // parts coincide.
        QString form = QStringLiteral("zq");
        for (int k = 0; k < 3 + i % 5; ++k) form += QChar('a' + pick(random));
        return form + QString::number(i);
    }
    QString form;
    std::uniform_int_distribution<int> hanPick(0, int(han.size()) - 1);
    // Only odd i gets here, so this makes four characters.
    for (int k = 0; k < 3 + i % 2; ++k) form += han[hanPick(random)];
    return form + QString::number(i);
}

QString fillerText(const QStringList& inserted, std::mt19937& random) {
    const QStringList words = {"the",  "quick", "brown", "sync", "model", "会议", "我们",
                               "今天", "讨论",  "一下",  "计划", "进度",  "测试", "发布"};
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    QString text;
    int next = 0;
    while (text.size() < kTextLength) {
        // Spreads the forms evenly, at most one per pass. With 20 forms the first goes in once the
        // text passes 90 characters (2000 / 22) and the last once it passes 1818, far enough from
        // the end that the final cut does not remove it.
        if (next < inserted.size() &&
            text.size() > (next + 1) * kTextLength / (inserted.size() + 2)) {
            text += inserted[next++] + QLatin1Char(' ');
        }
        text += words[pick(random)] + QLatin1Char(' ');
    }
    return text.left(kTextLength);
}

double medianMilliseconds(const std::function<void()>& body) {
    // Warm-up calls run the same body untimed, so first-use costs stay out of the samples.
    for (int i = 0; i < kWarmups; ++i) body();
    std::vector<double> samples;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    FakeSettingsBackend settings;
    // Opened first, as in the application: it switches the file to WAL.
    LexiconStore lexicon(dir.path(), settings);
    AliasStore aliases(dir.path());
    if (!lexicon.isOpen() || !aliases.isOpen()) return 1;

    // One generator with a fixed seed makes the forms and then the filler, so changing the number
    // of draws in heardForm changes the text too.
    std::mt19937 random(42);
    QStringList forms;
    aliases.database()->transaction([&] {
        for (int i = 0; i < kAliases; ++i) {
            forms.append(heardForm(i, random));
            aliases.learn(forms.last(), QStringLiteral("Right%1").arg(i));
        }
        return true;
    });
    QStringList inserted;
    // The step of 37 picks 0, 37, 74 and so on up to 703, all different. Even and odd indexes
    // alternate, which gives ten Latin and ten Han forms.
    for (int i = 0; i < kAliasesInText; ++i) inserted.append(forms[(i * 37) % kAliases]);
    const QString text = fillerText(inserted, random);

    // Assigned inside the timed body and printed below, so the result of the work is used.
    qsizetype applied = 0;
    const double applyMs =
        medianMilliseconds([&] { applied = aliases.apply(text).replacements.size(); });
    qsizetype candidates = 0;
    const double polishMs =
        medianMilliseconds([&] { candidates = aliases.polishCandidates(text, 12).size(); });

    // Goes to stderr, leaving only the BENCH lines on stdout.
    std::fprintf(stderr, "text %d characters, %d aliases, %d applied, %d candidates\n",
                 int(text.size()), kAliases, int(applied), int(candidates));
    std::printf("BENCH alias_apply_ms %.3f ms\n", applyMs);
    std::printf("BENCH polish_candidates_ms %.3f ms\n", polishMs);
    return 0;
}
