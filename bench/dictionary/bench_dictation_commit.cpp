// Key release to text typed and verified with a full dictionary over the same with an empty
// one, through the real application binary on the test desktop (run through
// bench/dictionary/run): the hot key held on the X server's keyboard while the fake
// microphone plays a recording, the clock from the release to the application's verdict that the
// text arrived in a Qt field, less the real orvel-server's own time for the speech request. One
// warm-up, then the runs with the dictionary empty; the application stopped, the dictionary
// filled (20,000 words, its limit, then 200,000, as a store of an older version may hold) and
// started again for the same runs. The worst run of each is compared.

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "harness/DesktopDictationRig.h"
#include "harness/OrvelProcess.h"
#include "store/SqliteDatabase.h"

using namespace orvel;
using namespace orvel::test;

namespace {

constexpr int kRuns = 8;
// Past the start's own work (the dictionary read, the first sync) before measuring.
constexpr int kSettleMs = 2000;

int fail(const QString& why) {
    std::fprintf(stderr, "bench_dictation_commit: %s\n", qUtf8Printable(why));
    return 1;
}

// The worst of the runs; negative when one failed.
double worstOf(DesktopDictationRig& rig, OrvelProcess& orvel) {
    double worst = 0;
    for (int i = 0; i < kRuns; ++i) {
        DesktopDictationRig::Timing t;
        if (!rig.dictate(orvel, &t)) return -1;
        worst = std::max(worst, t.total - t.server);
    }
    return worst;
}

bool fillDictionary(const QString& corpus, int words) {
    const auto db = SqliteDatabase::open(corpus);
    return db && db->transaction([&] {
        for (int i = 0; i < words; ++i) {
            SqliteStatement s = db->cached(
                "INSERT OR IGNORE INTO keywords (term, score, source, updated_at, approved, "
                "script, kind) VALUES (?, 100, 'manual', ?, 1, 'en', 'word');");
            s.bindText(1, QStringLiteral("Benchword%1").arg(i)).bindDouble(2, 1.7e9 + i);
            if (!s.run()) return false;
        }
        return true;
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DesktopDictationRig rig;
    OrvelProcess orvel(QStringLiteral(ORVEL_APP));
    const QString error = rig.startAtBuiltSite(QStringLiteral(ORVEL_FIELD_APP), orvel, kSettleMs);
    if (!error.isEmpty()) return fail(error);
    DesktopDictationRig::Timing warmUp;
    if (!rig.dictate(orvel, &warmUp))
        return fail(QStringLiteral("the warm-up dictation did not type its text"));
    const double empty = worstOf(rig, orvel);
    if (empty < 0)
        return fail(QStringLiteral("a dictation with the dictionary empty did not type its text"));

    std::vector<std::pair<int, double>> full;
    for (const int words : {20000, 200000}) {
        orvel.kill();
        if (!fillDictionary(orvel.corpusPath(), words))
            return fail(QStringLiteral("the dictionary was not filled"));
        if (!rig.launch(orvel, kSettleMs)) return fail(QStringLiteral("orvel did not start again"));
        const double worst = worstOf(rig, orvel);
        if (worst < 0)
            return fail(
                QStringLiteral("a dictation with the dictionary full did not type its text"));
        full.push_back({words, worst});
    }
    std::printf("BENCH dictation_commit_empty_dictionary_ms %.1f ms (worst of %d)\n", empty, kRuns);
    std::printf("BENCH dictation_commit_max_dictionary_ratio %.2f x (%.1f ms, %d words)\n",
                full[0].second / empty, full[0].second, full[0].first);
    std::printf("BENCH dictation_commit_legacy_dictionary_ratio %.2f x (%.1f ms, %d words)\n",
                full[1].second / empty, full[1].second, full[1].first);
    std::fflush(stdout);
    return 0;
}
