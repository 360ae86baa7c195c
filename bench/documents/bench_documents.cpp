// The documents scan of 1,000 files of 5 KB with the real name tagger, beside a plain loop that
// reads the same files (median of several runs each); and the dictionary screen built and laid
// out over 10,000 terms, in wall time and in the main thread's own CPU time, which a loaded
// machine inflates less.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "harness/ModelRig.h"
#include "learn/DocumentIndexer.h"
#include "learn/LexiconStore.h"
#include "platform/linux/RuleNameTagger.h"
#include "store/SqliteDatabase.h"
#include "ui/dictionary/DictionaryView.h"
#include "ui/dictionary/KeywordTile.h"

using namespace orvel;

namespace {

constexpr int kFiles = 1000;
// Used three ways: how far document() fills its text, the length it cuts to, and the byte count
// main() expects back from each write.
constexpr int kFileBytes = 5 * 1024;
constexpr int kRuns = 7;
constexpr int kTerms = 10000;

// Sorts its own copy, so the caller's samples keep their order. The vector must not be empty; with
// seven runs it returns the fourth smallest value, and an even count would give the upper of the
// middle two.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Prose with names, identifiers, a heading and Chinese, about 5 KB.
QByteArray document(int i, std::mt19937& random) {
    // "the" is listed twice, so it is drawn twice as often as any other entry.
    static const QList<QByteArray> words = {
        "the",       "meeting", "with",     "Alice",         "Walker", "in",   "Berlin", "about",
        "OrvelSync", "release", "Acme",     "Labs",          "会议",   "我们", "今天",   "讨论",
        "发布",      "计划",    "and",      "config_loader", "review", "of",   "the",    "Quillon",
        "project",   "at",      "Stanford", "University",    "next",   "week", "进度",   "测试"};
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    QByteArray text = "# Notes " + QByteArray::number(i) + "\n\n";
    while (text.size() < kFileBytes) {
        for (int w = 0; w < 12; ++w) text += words[pick(random)] + ' ';
        text += ".\n";
    }
    // The loop stops only after a whole line, past the target, so the cut makes every file exactly
    // 5,120 bytes. It counts bytes, not characters, and may split a Chinese character at the end.
    text.truncate(kFileBytes);
    return text;
}

// Times the directory walk, the reads and the decoding to UTF-16. A file that fails to open is
// skipped; only a total of zero is reported, and the time is returned even then.
double plainRead(const QString& root) {
    QElapsedTimer t;
    t.start();
    qint64 bytes = 0;
    QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) bytes += QString::fromUtf8(f.readAll()).size();
    }
    if (bytes == 0) std::fprintf(stderr, "nothing read\n");
    return double(t.nsecsElapsed()) / 1e9;
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Scan {
    double wallS = 0;
    double cpuS = 0;  // of every thread of the process: the index reads on several
};

Scan scan(const QString& root, const NameTagger& tagger) {
    QElapsedTimer t;
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    t.start();
    const DocumentIndexer::ScoredTerms terms = DocumentIndexer::index(root, {}, tagger);
    if (terms.isEmpty()) std::fprintf(stderr, "nothing found\n");
    // Both clocks are read while the terms are still alive, so freeing them is not counted. The
    // processor time can exceed the wall time when threads run in parallel.
    return {double(t.nsecsElapsed()) / 1e9, cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

double threadCpuMs() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID) * 1e3;
}

struct Opening {
    double wallMs = 0;
    double cpuMs = 0;
    qsizetype tiles = 0;
};

Opening openDictionary(AppModel& model) {
    QElapsedTimer t;
    const double cpu = threadCpuMs();
    t.start();
    DictionaryView view(model);
    view.resize(900, 900);
    view.show();
    QCoreApplication::processEvents();
    // Braced values are evaluated left to right, so both clocks are read before the search for
    // tiles, and the view is destroyed after that.
    return {double(t.nsecsElapsed()) / 1e6, threadCpuMs() - cpu,
            view.findChildren<KeywordTile*>().size()};
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    // A fixed seed, so repeated runs index the same texts.
    std::mt19937 random(7);
    for (int i = 0; i < kFiles; ++i) {
        // A hundred files to a directory: file 250 becomes d2/n250.md.
        const QString path = dir.filePath(QStringLiteral("d%1/n%2.md").arg(i / 100).arg(i));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(document(i, random)) != kFileBytes) return 1;
    }
    RuleNameTagger tagger;
    plainRead(dir.path());  // warm the page cache
    std::vector<double> plain;
    std::vector<double> indexed;
    std::vector<double> indexCpu;
    // Each round does the plain read and then the index, so a slow spell of the machine tends to
    // touch both sides of the ratio.
    for (int r = 0; r < kRuns; ++r) {
        plain.push_back(plainRead(dir.path()));
        const Scan found = scan(dir.path(), tagger);
        indexed.push_back(found.wallS);
        indexCpu.push_back(found.cpuS);
    }
    const double index = median(indexed);
    const double read = median(plain);
    std::printf("BENCH documents_index_s %.3f s\n", index);
    std::printf("BENCH documents_plain_read_s %.4f s\n", read);
    std::printf("BENCH documents_index_ratio %.1f x\n", index / read);
    std::printf("BENCH documents_index_cpu_s %.3f s\n", median(indexCpu));

    test::ModelRig rig;
    AppModel& model = rig.start();
    LexiconStore& lexicon = model.lexicon();
    lexicon.database()->transaction([&] {
        for (int i = 0; i < kTerms; ++i) {
            // Scores run from 3 to 9. For example, term8 gets 4, "docs" and true, while term9 gets
            // 5, "speech" and false.
            lexicon.upsert(QStringLiteral("term%1").arg(i), 3 + i % 7,
                           i % 3 ? QStringLiteral("docs") : QStringLiteral("speech"), i % 2 == 0);
        }
        return true;
    });
    // The refresh and the idle run must both precede the first opening, or the screen could be
    // timed before the model has its terms.
    model.refreshLexicon();
    rig.scheduler.runUntilIdle();  // the dictionary is read off the main thread
    std::vector<double> wall;
    std::vector<double> cpu;
    // An untimed opening, so that first-use costs stay out of the samples.
    openDictionary(model);
    qsizetype tiles = 0;
    for (int r = 0; r < kRuns; ++r) {
        const Opening o = openDictionary(model);
        wall.push_back(o.wallMs);
        cpu.push_back(o.cpuMs);
        tiles = o.tiles;
    }
    // Goes to stderr, which leaves only the BENCH lines on stdout.
    std::fprintf(stderr, "%d terms, %d tiles built\n", int(model.keywords().size()), int(tiles));
    std::printf("BENCH dictionary_open_ms %.1f ms (%d terms)\n", median(wall),
                int(model.keywords().size()));
    std::printf("BENCH dictionary_open_cpu_ms %.1f ms\n", median(cpu));
    return 0;
}
