// A word-list import of 20,000 lines of mixed words, addresses and aliases into a fresh
// dictionary, through the real dictionary operations and stores on the application's scheduler:
// the time until the import is committed and the model has its lists, the growth of the
// process's resident memory meanwhile, and the longest stall of the main thread's event loop
// that a 5 ms timer sees while it runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "EventLoopStallMeter.h"
#include "ResidentMemory.h"
#include "app/dictionary/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/QtScheduler.h"
#include "store/CorpusStore.h"

using namespace orvel;
using namespace orvel::bench;

namespace {

constexpr int kLines = 20000;
constexpr int kRuns = 5;
constexpr int kTickMs = 5;

QByteArray wordList() {
    static const char* const han[] = {"会议", "发布", "计划", "进度", "测试", "奥维尔", "同步"};
    QByteArray data = "# 词表\n";
    for (int i = 0; i < kLines; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 8) {
            case 0:
            case 1:
            case 2:
                data += "Term" + n + "\n";
                break;
            case 3:
                data += QByteArray(han[i % 7]) + n + "\n";
                break;
            case 4:
                data += "heard" + n + "\tmeant" + n + "\n";
                break;
            case 5:
                data += QByteArray(han[(i + 3) % 7]) + "听" + n + ",Right" + n + "\n";
                break;
            case 6:
                data += "邮箱白名单 user" + n + "@example.org\n";
                break;
            default:
                data += "  Word " + n + " ,\n";
                break;
        }
    }
    return data;
}

struct Run {
    double seconds = 0;
    double rssMb = 0;
    double stallMs = 0;
    bool imported = false;
};

Run importOnce(const QByteArray& list) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) return {};
    file.close();

    QtScheduler scheduler;
    FakeSettingsBackend settings;
    LexiconStore lexicon(dir.path(), settings);
    AliasStore aliases(dir.path());
    CorpusStore corpus(dir.path());
    // The alias list, published as the model publishes it: replaced whole when changed; the
    // keywords and their counts are published by the operations themselves.
    QList<TermAlias> aliasList;
    DictionaryOperations ops(
        {scheduler, settings, lexicon, aliases, corpus, nullptr, nullptr, dir.path(), nullptr},
        {.setStatus = [](QString) {},
         .setLastError = [](std::optional<QString>) {},
         .setAliasList = [&](QList<TermAlias> v) { aliasList = std::move(v); },
         .scheduleLexiconSync = [] {}});
    QObject::connect(&ops, &DictionaryOperations::lexiconApplied, [&](const LexiconSnapshot& s) {
        if (aliasList != s.aliases) aliasList = s.aliases;
    });

    Run run;
    EventLoopStallMeter stalls(kTickMs);
    ResidentMemory::resetPeak();
    const long rssBefore = ResidentMemory::peakKb();
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    bool done = false;
    auto task = ops.importWordList(path, false).then([&](DictionaryOperations::ImportOutcome o) {
        run.imported = o.kind == DictionaryOperations::ImportOutcome::Kind::imported &&
                       o.result.counts.words + o.result.counts.aliases == kLines;
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    stalls.stop();
    run.stallMs = stalls.longestStallMs();
    run.rssMb = double(ResidentMemory::peakKb() - rssBefore) / 1024.0;
    run.imported = run.imported && ops.keywords().size() == kLines - kLines / 4 &&
                   aliasList.size() == kLines / 4;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray list = wordList();
    std::vector<double> seconds;
    std::vector<double> stalls;
    double rss = 0;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = importOnce(list);
        if (!run.imported) {
            std::fprintf(stderr, "bench_dictionary_import: the import did not take every line\n");
            return 1;
        }
        seconds.push_back(run.seconds);
        stalls.push_back(run.stallMs);
        rss = std::max(rss, run.rssMb);
    }
    std::printf("BENCH dictionary_import_20k_s %.3f s\n", median(seconds));
    std::printf("BENCH dictionary_import_rss_mb %.1f MB\n", rss);
    std::printf("BENCH dictionary_import_ui_stall_ms %.1f ms\n", median(stalls));
    return 0;
}
