// The history store on a database of 100,000 dictations, built with the store's own insert in
// a temporary folder: a 40-row history page (and the same page read with a bare prepared
// SQLite statement, for the ratio), the usage statistics, and one insert. Medians of several
// runs.

#include <sqlite3.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "CorpusRows.h"
#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

namespace {

constexpr int kDictations = 100000;
constexpr int kPageRows = 40;
constexpr int kPageRuns = 201;
constexpr int kStatsRuns = 7;
constexpr int kInsertRuns = 51;
constexpr int kWarmups = 5;

// Keeps the bare reads from being optimised away.
volatile size_t sink = 0;

// The columns and order of the store's history page.
constexpr const char* kPageSql =
    "SELECT id, text, created_at, engine, telemetry_allowed, audio_file, status, raw_text, "
    "normalized_text, processed_text, polish_state, output_mode, alias_summary, word_times, "
    "prompt_version, polish_metadata, clean_text, organize_text, answer_text, insert_method, "
    "capture_ms, stt_ms, clean_ms, organize_ms, answer_ms FROM dictations WHERE deleted = 0 "
    "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?;";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double medianMs(int warmups, int runs, const std::function<void()>& body) {
    for (int i = 0; i < warmups; ++i) body();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) ms.push_back(timeMs(body));
    return median(ms);
}

}  // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench: no temporary folder\n");
        return 1;
    }
    // Two years of dictations, newest last, as the clock of the store sees them.
    double seconds = 1.7e9;
    CorpusStore store(dir.path(), [&seconds] { return Date::fromSeconds(seconds); });
    if (!store.isOpen()) {
        std::fprintf(stderr, "bench: the store did not open\n");
        return 1;
    }
    // The application's other stores switch the shared file to WAL.
    store.database()->exec("PRAGMA journal_mode=WAL;");
    std::mt19937 random(7);
    int inserted = 0;
    const double buildMs =
        timeMs([&] { inserted = bench::fillCorpus(store, seconds, random, kDictations); });
    if (inserted != kDictations) {
        std::fprintf(stderr, "bench: %d of %d dictations inserted\n", inserted, kDictations);
        return 1;
    }
    std::fprintf(stderr, "bench: %d dictations built in %.0f ms\n", inserted, buildMs);

    // The store's page, the same page from one prepared statement reading every column as
    // SQLite hands it out, and, to show where the difference goes, the bare read with a
    // statement prepared for each page (as the store does) and then with every text turned
    // into a QString too. Run in turn, so that a busy machine weighs on all of them alike.
    sqlite3* db = store.database()->handle();
    sqlite3_stmt* page = nullptr;
    if (sqlite3_prepare_v3(db, kPageSql, -1, SQLITE_PREPARE_PERSISTENT, &page, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    int rows = 0;
    int bareRows = 0;
    size_t bytes = 0;
    const auto readPage = [&](sqlite3_stmt* statement, bool toQString) {
        sqlite3_bind_int(statement, 1, kPageRows);
        sqlite3_bind_int(statement, 2, 0);
        bareRows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++bareRows;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (sqlite3_column_type(statement, c) != SQLITE_TEXT) {
                    bytes += size_t(sqlite3_column_int64(statement, c));
                } else if (toQString) {
                    bytes +=
                        size_t(QString::fromUtf8(
                                   reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                   sqlite3_column_bytes(statement, c))
                                   .size());
                } else {
                    bytes += size_t(sqlite3_column_bytes(statement, c)) +
                             size_t(sqlite3_column_text(statement, c)[0]);
                }
            }
        }
    };
    const auto freshPage = [&](bool toQString) {
        sqlite3_stmt* fresh = nullptr;
        sqlite3_prepare_v2(db, kPageSql, -1, &fresh, nullptr);
        readPage(fresh, toQString);
        sqlite3_finalize(fresh);
    };
    std::vector<double> pageRuns;
    std::vector<double> bareRuns;
    std::vector<double> preparedRuns;
    std::vector<double> convertedRuns;
    for (int i = -kWarmups; i < kPageRuns; ++i) {
        const double ours = timeMs(
            [&] { rows = int(store.history(std::nullopt, std::nullopt, kPageRows, 0).size()); });
        const double bare = timeMs([&] {
            sqlite3_reset(page);
            readPage(page, false);
        });
        const double prepared = timeMs([&] { freshPage(false); });
        const double converted = timeMs([&] { freshPage(true); });
        if (i < 0) continue;
        pageRuns.push_back(ours);
        bareRuns.push_back(bare);
        preparedRuns.push_back(prepared);
        convertedRuns.push_back(converted);
    }
    sqlite3_finalize(page);
    sink = bytes;
    const double pageMs = median(pageRuns);
    const double bareMs = median(bareRuns);
    const double preparedMs = median(preparedRuns);
    const double convertedMs = median(convertedRuns);

    if (rows != kPageRows || bareRows != kPageRows) {
        std::fprintf(stderr, "bench: page of %d rows, bare page of %d\n", rows, bareRows);
        return 1;
    }

    qint64 sessions = 0;
    const double statsMs =
        medianMs(1, kStatsRuns, [&] { sessions = store.usageStats().sessionCount; });
    if (sessions != kDictations) {
        std::fprintf(stderr, "bench: usage counted %lld sessions\n",
                     static_cast<long long>(sessions));
        return 1;
    }

    // One dictation as the application writes it: its own transaction, on disk when done.
    int added = 0;
    const double insertMs = medianMs(kWarmups, kInsertRuns, [&] {
        seconds += 60.0;
        if (store.insertDictation(bench::dictationRow(random, kDictations + added))) ++added;
    });
    if (added != kWarmups + kInsertRuns) {
        std::fprintf(stderr, "bench: an insert failed\n");
        return 1;
    }

    std::printf("BENCH history_page_ms %.3f ms\n", pageMs);
    std::printf("BENCH history_page_bare_ms %.3f ms\n", bareMs);
    std::printf("BENCH history_page_ratio %.2f x\n", pageMs / bareMs);
    std::printf("BENCH history_page_bare_prepared_each_ms %.3f ms\n", preparedMs);
    std::printf("BENCH history_page_bare_prepared_qstring_ms %.3f ms\n", convertedMs);
    std::printf("BENCH usage_stats_ms %.1f ms\n", statsMs);
    std::printf("BENCH insert_ms %.3f ms\n", insertMs);
    return 0;
}
