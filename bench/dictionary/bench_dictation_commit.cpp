// Key release to text typed and verified with a full dictionary over the same with an empty
// one, through the real application binary on the test desktop (run through
// bench/dictionary/run): the hot key held on the X server's keyboard while the fake
// microphone plays a recording, the clock from the release to the application's verdict that the
// text arrived in a Qt field, less the real orvel-server's own time for the speech request. One
// warm-up, then the runs with the dictionary empty; the application stopped, the dictionary
// filled (20,000 words, its limit, then 200,000, as a store of an older version may hold) and
// started again for the same runs. The worst run of each is compared.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "harness/DesktopApp.h"
#include "harness/FakeMicFeed.h"
#include "harness/GoldenSpeech.h"
#include "harness/OrvelProcess.h"
#include "harness/RealDesktop.h"
#include "harness/XTestInput.h"
#include "platform/linux/X11KeyEventSource.h"
#include "store/SqliteDatabase.h"
#include "support/Brand.h"

using namespace orvel;
using namespace orvel::test;
using orvel::server::test::ServerProcess;

namespace {

constexpr int kRuns = 8;
constexpr int kTimeoutMs = 30000;

int fail(const char* why) {
    std::fprintf(stderr, "bench_dictation_commit: %s\n", why);
    return 1;
}

struct Rig {
    ServerProcess server;
    DesktopApp field;
    XTestInput input;
    QByteArray speech;
    QByteArray fifo = qgetenv("ORVEL_TEST_MIC_FIFO");
};

// Milliseconds the server spent on the first speech request it logged after `from`.
double serverMs(ServerProcess& server, qsizetype from) {
    static const QRegularExpression line(QStringLiteral(R"(POST /api/stt 200 ([0-9.]+)ms)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kTimeoutMs) {
        const QRegularExpressionMatch m = line.match(server.stderrText(), from);
        if (m.hasMatch()) return m.captured(1).toDouble();
        server.process().waitForReadyRead(50);
    }
    return -1;
}

// The application's own milliseconds from the release to the verdict; negative on failure.
double dictate(Rig& rig, OrvelProcess& orvel) {
    rig.field.process.write("clear\n");
    if (!rig.field.waitForOutput("cleared")) return -1;
    if (!RealDesktop::waitUntil([] { return !FakeMicFeed::hasRecorder(); })) return -1;
    rig.input.key(X11KeyEventSource::rightAltCode, true);
    QElapsedTimer held;
    held.start();
    if (!RealDesktop::waitUntil([] { return FakeMicFeed::hasRecorder(); })) return -1;
    QString error;
    std::thread writer(
        [&rig, &error] { error = FakeMicFeed::write(rig.fifo, rig.speech, kTimeoutMs); });
    writer.join();
    if (!error.isEmpty()) return -1;
    QTest::qWait(int(std::max<qint64>(300, 500 - held.elapsed())));

    const qsizetype logFrom = orvel.mark();
    const qsizetype serverFrom = rig.server.stderrText().size();
    QElapsedTimer clock;
    rig.input.key(X11KeyEventSource::rightAltCode, false);
    clock.start();
    static const QRegularExpression verdict(QStringLiteral(R"(\[语\] insert (\S+) verify=)"));
    const QRegularExpressionMatch m = orvel.waitForLog(verdict, logFrom, kTimeoutMs);
    const double total = double(clock.nsecsElapsed()) / 1e6;
    if (!m.hasMatch() || m.captured(1) != QLatin1String("verified_success")) return -1;
    const double server = serverMs(rig.server, serverFrom);
    if (server < 0 || rig.field.dump() != GoldenSpeech::text()) return -1;
    return total - server;
}

// Starts the application and gives the field the front back.
bool launch(Rig& rig, RealDesktop& desk, OrvelProcess& orvel, const QUrl& site,
            const RunningApp& fieldApp) {
    if (!orvel.start(site)) return false;
    QElapsedTimer shown;
    shown.start();
    while (!desk.isFront(orvel.pid()) && shown.elapsed() < kTimeoutMs) QTest::qWait(20);
    // Past the start's own work (the dictionary read, the first sync) before measuring.
    QTest::qWait(2000);
    desk.workspace.activate(fieldApp);
    return desk.waitForField(rig.field.pid());
}

// The worst of the runs; negative when one failed.
double worstOf(Rig& rig, OrvelProcess& orvel) {
    double worst = 0;
    for (int i = 0; i < kRuns; ++i) {
        const double ms = dictate(rig, orvel);
        if (ms < 0) return -1;
        worst = std::max(worst, ms);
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
    if (qEnvironmentVariableIsEmpty("ORVEL_TEST_MIC_FIFO")) {
        return fail("needs the test desktop (scripts/test-desktop run -- ...)");
    }
    const QUrl site = Brand::siteUrl();
    if (site.scheme() != QLatin1String("http") || site.host() != QLatin1String("127.0.0.1") ||
        site.port() <= 0) {
        return fail("the build's backend (ORVEL_SITE_URL) is not http://127.0.0.1:<port>");
    }
    Rig rig;
    rig.speech = GoldenSpeech::pcm();
    if (rig.speech.isEmpty()) return fail("pocketsphinx-testdata is not installed");
    QProcessEnvironment env = orvel::server::test::cleanEnvironment();
    env.insert(QStringLiteral("ORVEL_STT_ENGINE"), QStringLiteral("local"));
    const QTemporaryDir serverData;
    if (!rig.server.start(
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(site.port()),
             QStringLiteral("--data"), serverData.path()},
            env)) {
        return fail("orvel-server did not start (is the port taken?)");
    }
    RealDesktop desk;
    if (!rig.input.ready()) return fail("no X keyboard to press the hot key on");
    if (!rig.field.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}) ||
        !desk.waitForField(rig.field.pid())) {
        return fail("the field application did not come up");
    }
    const RunningApp fieldApp = desk.workspace.frontmostApplication().value_or(RunningApp{});
    OrvelProcess orvel(QStringLiteral(ORVEL_APP));
    if (!launch(rig, desk, orvel, site, fieldApp)) return fail("orvel did not start");
    if (dictate(rig, orvel) < 0) return fail("the warm-up dictation did not type its text");
    const double empty = worstOf(rig, orvel);
    if (empty < 0) return fail("a dictation with the dictionary empty did not type its text");

    std::vector<std::pair<int, double>> full;
    for (const int words : {20000, 200000}) {
        orvel.kill();
        if (!fillDictionary(orvel.corpusPath(), words))
            return fail("the dictionary was not filled");
        if (!launch(rig, desk, orvel, site, fieldApp)) return fail("orvel did not start again");
        const double worst = worstOf(rig, orvel);
        if (worst < 0) return fail("a dictation with the dictionary full did not type its text");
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
