// The dictionary screen opened over a dictionary of 20,000 entries, 15,000 terms and 5,000
// aliases, as a mixed word list leaves it: built, shown, listed and laid out to its first paint, in
// wall time and in the main thread's own CPU time (median of several openings).
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ThreadCpuClock.h"
#include "harness/ModelRig.h"
#include "learn/AliasStore.h"
#include "learn/LexiconStore.h"
#include "store/SqliteDatabase.h"
#include "ui/dictionary/AliasEntry.h"
#include "ui/dictionary/DictionaryView.h"
#include "ui/dictionary/KeywordListModel.h"
#include "ui/dictionary/KeywordTile.h"

using namespace orvel;
using orvel::bench::ThreadCpuClock;

namespace {

constexpr int kTerms = 15000;
constexpr int kAliases = 5000;
constexpr int kRuns = 9;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Opening {
    double wallMs = 0;
    double cpuMs = 0;
    qsizetype tiles = 0;
    qsizetype entries = 0;
};

// As the dashboard shows the section: in the content column at the window's minimum size.
Opening open(AppModel& model) {
    QWidget column;
    column.resize(820, 680);
    QElapsedTimer t;
    const double cpu = ThreadCpuClock::nowMs();
    t.start();
    auto* view = new DictionaryView(model, &column);
    view->resize(column.size());
    column.show();
    // A long list is sifted over a few turns of the loop: until it is listed.
    const auto* rows = view->findChild<KeywordListModel*>();
    while (rows->isSifting()) QCoreApplication::processEvents();
    // The first paint, which lays out whatever is still pending.
    column.grab();
    return {double(t.nsecsElapsed()) / 1e6, ThreadCpuClock::nowMs() - cpu,
            view->findChildren<KeywordTile*>().size(), view->findChildren<AliasEntry*>().size()};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    test::ModelRig rig;
    AppModel& model = rig.start();
    LexiconStore& lexicon = model.lexicon();
    lexicon.database()->transaction([&] {
        for (int i = 0; i < kTerms; ++i) {
            const QString term =
                i % 5 ? QStringLiteral("term%1").arg(i) : QStringLiteral("词条%1").arg(i);
            lexicon.upsert(term, 3 + i % 7,
                           i % 3 ? QStringLiteral("docs") : QStringLiteral("speech"), i % 4 != 0);
        }
        return true;
    });
    AliasStore& aliases = model.aliases();
    aliases.database()->transaction([&] {
        for (int i = 0; i < kAliases; ++i) {
            const QString wrong = QStringLiteral("heard%1").arg(i);
            const QString right = QStringLiteral("meant%1").arg(i);
            if (i % 4) {
                aliases.addManual(wrong, right);
            } else {
                aliases.suggest(wrong, right, QStringLiteral("notes"),
                                QStringLiteral("原句：") + wrong);
            }
        }
        return true;
    });
    model.refreshLexicon();
    rig.scheduler.runUntilIdle();  // the dictionary is read off the main thread
    model.dictionary().refreshAliases();
    rig.scheduler.runUntilIdle();  // the aliases too
    open(model);                   // warm caches: fonts, icons, styles
    std::vector<double> wall;
    std::vector<double> cpu;
    Opening last;
    for (int r = 0; r < kRuns; ++r) {
        last = open(model);
        wall.push_back(last.wallMs);
        cpu.push_back(last.cpuMs);
    }
    std::fprintf(stderr,
                 "%d terms and %d aliases in the model, %d tiles and %d alias entries built\n",
                 int(model.keywords().size()), int(model.aliasList().size()), int(last.tiles),
                 int(last.entries));
    std::printf("BENCH dictionary_open_20k_ms %.1f ms (%d terms, %d aliases)\n", median(wall),
                int(model.keywords().size()), int(model.aliasList().size()));
    std::printf("BENCH dictionary_open_20k_cpu_ms %.1f ms\n", median(cpu));
    return 0;
}
