// A word list at the import's size limit (4 MB, about 230,000 lines of words and aliases),
// imported through the real model on the real event loop with the dictionary screen shown (the
// fake platform, offscreen): the dictionary takes what fits (DictionaryLimit::entries words and
// aliases) and the time is until the import is committed and the screen lists the words taken, the
// longest stall of the main thread's event loop that a 5 ms timer sees from the start until then
// (and the main thread's own processor time in it), and the resident memory of the idle application
// with the dictionary full less with it empty. Each figure is the worst of the runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "EventLoopStallMeter.h"
#include "LiveModelRig.h"
#include "PlainEventLoop.h"
#include "ResidentMemory.h"
#include "app/dictionary/DictionaryOperations.h"
#include "ui/dictionary/DictionaryView.h"

using namespace orvel;
using namespace orvel::bench;

namespace {

constexpr int kRuns = 3;
constexpr int kTickMs = 5;
constexpr int kTimeoutMs = 600000;

// A word of the list: a prefix no other term has, then the number in letters.
QString code(int n) {
    QString letters;
    for (int i = 0; i < 5; ++i, n /= 26) letters.prepend(QChar(u'a' + n % 26));
    return letters;
}

// Words and, every eighth line, an alias, up to the size the import takes.
QByteArray maxWordList(int* words) {
    QByteArray text;
    const qsizetype limit = DictionaryOperations::maxWordListBytes;
    for (int n = 0;; ++n) {
        const QString line = n % 8 == 7 ? QStringLiteral("heard%1,Meant%1\n").arg(code(n))
                                        : QStringLiteral("Word%1\n").arg(code(n));
        const QByteArray bytes = line.toUtf8();
        if (text.size() + bytes.size() > limit) break;
        text += bytes;
        if (n % 8 != 7) ++*words;
    }
    return text;
}

struct Run {
    double seconds = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
    double rssMb = 0;
    int words = 0;
    bool complete = false;
};

Run importOnce(const QString& list) {
    test::LiveModelRig rig;
    AppModel& model = rig.start();
    auto column = std::make_unique<QWidget>();
    column->resize(820, 680);
    auto* view = new DictionaryView(model, column.get());
    view->resize(column->size());
    column->show();
    PlainEventLoop::runFor(1500);
    const double emptyRss = ResidentMemory::currentMb();

    Run run;
    EventLoopStallMeter stalls(kTickMs);
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    bool done = false;
    bool imported = false;
    int words = 0;
    auto task = model.dictionary()
                    .importWordList(list, false)
                    .then([&](DictionaryOperations::ImportOutcome o) {
                        imported = o.kind == DictionaryOperations::ImportOutcome::Kind::imported;
                        words = o.result.counts.words;
                        done = true;
                    });
    // Until the screen lists every word taken (the English words, approved).
    while ((!done || view->visibleKeywords().size() < words) && clock.elapsed() < kTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    // What follows the import on the main thread (the sync's schedule, the model's refreshes).
    PlainEventLoop::runFor(1000);
    stalls.stop();
    run.stallMs = stalls.longestStallMs();
    run.stallCpuMs = stalls.longestCpuMs();
    run.complete = imported && words > 0 && view->visibleKeywords().size() >= words;
    run.words = words;
    PlainEventLoop::runFor(3000);
    run.rssMb = ResidentMemory::currentMb() - emptyRss;
    column.reset();
    rig.model.reset();
    PlainEventLoop::runFor(50);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir lists;
    int words = 0;
    const QByteArray text = maxWordList(&words);
    const QString list = lists.filePath(QStringLiteral("max.txt"));
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return 1;
    file.close();

    Run worst;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = importOnce(list);
        if (!run.complete) {
            std::fprintf(stderr, "bench_dictionary_max: the screen did not list every word\n");
            return 1;
        }
        worst.seconds = std::max(worst.seconds, run.seconds);
        worst.stallMs = std::max(worst.stallMs, run.stallMs);
        worst.stallCpuMs = std::max(worst.stallCpuMs, run.stallCpuMs);
        worst.rssMb = std::max(worst.rssMb, run.rssMb);
        worst.words = run.words;
    }
    std::printf("BENCH dictionary_import_max_s %.3f s (%d bytes, %d words, %d taken)\n",
                worst.seconds, int(text.size()), words, worst.words);
    std::printf("BENCH dictionary_import_max_ui_stall_ms %.1f ms\n", worst.stallMs);
    // The main thread's own work between two ticks: the stall less the waits for the processor
    // on a loaded machine.
    std::printf("BENCH dictionary_import_max_ui_stall_cpu_ms %.1f ms\n", worst.stallCpuMs);
    std::printf("BENCH dictionary_max_idle_rss_mb %.1f MB\n", worst.rssMb);
    std::fflush(stdout);
    return 0;
}
