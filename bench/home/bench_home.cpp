// The home screen on the history of the corpus benchmark (100,000 dictations, the newest today):
// the screen opened until painted, with its usage refresh and heatmap; and the model's usage
// statistics beside one plain SQLite query over the same table (characters per local day), for
// the ratio. Medians of several runs, offscreen.

#include <sqlite3.h>

#include <QApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "CorpusRows.h"
#include "ModelRig.h"
#include "store/SqliteDatabase.h"
#include "ui/home/HomeView.h"

using namespace orvel;

namespace {

constexpr int kDictations = 100000;
constexpr int kOpenRuns = 15;
constexpr int kStatsRuns = 15;
constexpr int kWarmups = 2;

// Characters per local day, as the plainest query over the table gives them.
constexpr const char* kPlainSql =
    "SELECT date(created_at, 'unixepoch', 'localtime') AS day, SUM(length(text)) "
    "FROM dictations WHERE deleted = 0 GROUP BY day;";

volatile qint64 sink = 0;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double medianMs(int runs, const std::function<void()>& body) {
    for (int i = 0; i < kWarmups; ++i) body();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::ModelRig rig;

    // The corpus benchmark's rows, ending now, in the folder the model opens.
    {
        double seconds = double(QDateTime::currentSecsSinceEpoch()) -
                         kDictations * bench::kSecondsBetweenDictations;
        CorpusStore store(rig.root(), [&seconds] { return Date::fromSeconds(seconds); });
        store.database()->exec("PRAGMA journal_mode=WAL;");
        std::mt19937 random(7);
        const auto start = std::chrono::steady_clock::now();
        const int inserted = bench::fillCorpus(store, seconds, random, kDictations);
        if (inserted != kDictations) {
            std::fprintf(stderr, "bench: %d of %d dictations inserted\n", inserted, kDictations);
            return 1;
        }
        std::fprintf(
            stderr, "bench: %d dictations built in %.0f ms\n", inserted,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    AppModel& model = rig.start();
    if (model.usage().sessionCount != kDictations) {
        std::fprintf(stderr, "bench: the model counted %lld dictations\n",
                     static_cast<long long>(model.usage().sessionCount));
        return 1;
    }

    // Opened, refreshed and painted, then gone again.
    const double openMs = medianMs(kOpenRuns, [&] {
        HomeView view(model);
        view.resize(820, 680);
        view.show();
        const QImage painted = view.grab().toImage();
        sink = sink + painted.width();
    });

    const double statsMs = medianMs(kStatsRuns, [&] { model.refreshUsage(); });

    // The same table through the same connection, one aggregate statement.
    sqlite3* db = model.corpus().database()->handle();
    sqlite3_stmt* plain = nullptr;
    if (sqlite3_prepare_v2(db, kPlainSql, -1, &plain, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    qint64 plainDays = 0;
    const double plainMs = medianMs(kStatsRuns, [&] {
        plainDays = 0;
        while (sqlite3_step(plain) == SQLITE_ROW) {
            sink = sink + sqlite3_column_int64(plain, 1);
            ++plainDays;
        }
        sqlite3_reset(plain);
    });
    sqlite3_finalize(plain);
    if (plainDays != model.usage().charsByDay.size()) {
        std::fprintf(stderr, "bench: %lld days by the plain query, %lld by the model\n",
                     static_cast<long long>(plainDays),
                     static_cast<long long>(model.usage().charsByDay.size()));
        return 1;
    }

    std::printf("BENCH home_open_ms %.1f ms\n", openMs);
    std::printf("BENCH usage_stats_ms %.1f ms\n", statsMs);
    std::printf("BENCH usage_stats_plain_ms %.1f ms\n", plainMs);
    std::printf("BENCH usage_stats_ratio %.2f x\n", statsMs / plainMs);
    return 0;
}
