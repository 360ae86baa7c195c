// The History screen on the corpus benchmark's database of 100,000 dictations (two years at one
// every 630 seconds, the newest a minute ago, the filter on all of them): the screen shown to its
// first paint with its first page, beside a bare QListView over the same first page read with
// plain SQLite in the same run; one more page, asked for at the end of the list where its button
// is; and the resident memory that 1,000 loaded rows add, each page asked for there too. Medians of
// several runs, the screen and the bare list in turn.

#include <malloc.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "CorpusRows.h"
#include "LiveModelRig.h"
#include "ResidentMemory.h"
#include "store/SqliteDatabase.h"
#include "ui/history/HistoryView.h"

using namespace orvel;
using orvel::bench::ResidentMemory;

namespace {

constexpr int kDictations = 100000;
constexpr int kRuns = 7;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Freed memory goes back first, so that rows made in the freed space of earlier ones count.
double residentMb() {
    malloc_trim(0);
    return ResidentMemory::currentMb();
}

// Runs the event loop until the widget has been painted once.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
    void wait() {
        while (!painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// The first page of the store's order, as the bare list shows it.
QStringList barePage(const QString& db) {
    QStringList texts;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(handle,
                           "SELECT text FROM dictations WHERE deleted = 0 ORDER BY created_at "
                           "DESC, id DESC LIMIT 100 OFFSET 0;",
                           -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            texts.append(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))));
        sqlite3_finalize(s);
    }
    sqlite3_close(handle);
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::LiveModelRig rig;
    QtScheduler& scheduler = rig.scheduler;

    // The corpus benchmark's history, oldest first, its newest row a minute ago.
    {
        double at = scheduler.now().secondsSince1970 - 60.0 -
                    double(kDictations) * bench::kSecondsBetweenDictations;
        CorpusStore store(rig.root(), [&at] { return Date::fromSeconds(at); });
        std::mt19937 random(7);
        if (bench::fillCorpus(store, at, random, kDictations) != kDictations) {
            std::fprintf(stderr, "bench: the corpus was not written\n");
            return 1;
        }
    }

    AppModel& model = rig.start();
    const QString db = QDir(rig.root()).filePath(CorpusStore::fileName());

    // Each opening starts from the model as the application starts it: today's rows loaded.
    const auto modelAtStart = [&] {
        const HistoryDates::Range today =
            HistoryDates::range(HistoryDateFilter::today, scheduler.now(), {});
        model.historyOperations().setHistoryRange(today.from, today.to);
        model.historyOperations().loadHistory(true, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The screen opened on the whole history rather than today's few: a full first page.
    const auto openScreen = [&](HistoryView& view) {
        view.applyFilter(HistoryDateFilter::all);
        view.resize(1000, 800);
        PaintWatch watch(&view);
        view.show();
        watch.wait();
    };
    // "加载更多" is below the loaded rows: the user scrolls down to it, which is not timed.
    const auto scrollToEnd = [&](HistoryView& view) {
        QScrollBar* bar =
            view.findChild<QScrollArea*>(QStringLiteral("historyScroll"))->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    };
    const auto loadMore = [&](HistoryView& view) {
        view.findChild<QAbstractButton*>(QStringLiteral("loadMore"))->click();
        // The rebuilt list laid out and drawn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // Memory first, before the timed runs leave freed space behind: the screen with its first
    // page, then with 1,000 rows.
    double addedMb = 0;
    {
        modelAtStart();
        HistoryView view(model);
        openScreen(view);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double before = residentMb();
        while (model.historyRows().size() < 1000) {
            scrollToEnd(view);
            loadMore(view);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        addedMb = residentMb() - before;
    }

    std::vector<double> screenMs, bareMs, moreMs;
    for (int run = 0; run < kRuns; ++run) {
        modelAtStart();
        {
            QElapsedTimer t;
            t.start();
            QListView list;
            QStringListModel rows(barePage(db));
            list.setModel(&rows);
            list.resize(1000, 800);
            PaintWatch watch(list.viewport());
            list.show();
            watch.wait();
            bareMs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (rows.rowCount() != 100) {
                std::fprintf(stderr, "bench: a bare page of %d rows\n", rows.rowCount());
                return 1;
            }
        }
        {
            QElapsedTimer t;
            t.start();
            HistoryView view(model);
            openScreen(view);
            screenMs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (model.historyRows().size() != 100) {
                std::fprintf(stderr, "bench: a first page of %lld rows\n",
                             static_cast<long long>(model.historyRows().size()));
                return 1;
            }

            scrollToEnd(view);
            t.restart();
            loadMore(view);
            moreMs.push_back(double(t.nsecsElapsed()) / 1e6);
            if (model.historyRows().size() != 200) {
                std::fprintf(stderr, "bench: %lld rows after one more page\n",
                             static_cast<long long>(model.historyRows().size()));
                return 1;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const double open = median(screenMs);
    const double bare = median(bareMs);
    std::printf("BENCH history_open_ms %.1f ms\n", open);
    std::printf("BENCH history_open_bare_ms %.1f ms\n", bare);
    std::printf("BENCH history_open_ratio %.2f x\n", open / bare);
    std::printf("BENCH history_more_ms %.1f ms\n", median(moreMs));
    std::printf("BENCH history_rss_mb %.1f MB\n", addedMb);
    std::fflush(stdout);
    return 0;
}
