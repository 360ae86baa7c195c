// Key release to text typed and verified, through the real application binary on the test
// desktop (run through bench/session/run): the hot key held on the X server's keyboard while
// the fake microphone plays a recording, then released; the clock runs from the release to
// the application's verdict that the text arrived in a Qt field. The real orvel-server
// recognises the speech on this machine; its own time for each speech request, from its
// access log, is taken off to leave the application's overhead. One warm-up dictation, then
// 20 measured of a 21-character text; every one must type exactly what was said.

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
#include "support/Brand.h"

using namespace orvel;
using namespace orvel::test;
using orvel::server::test::ServerProcess;

namespace {

constexpr int kRuns = 20;
constexpr int kTimeoutMs = 30000;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

int fail(const char* why) {
    std::fprintf(stderr, "bench_release_to_typed: %s\n", why);
    return 1;
}

struct Rig {
    ServerProcess server;
    DesktopApp field;
    XTestInput input;
    QByteArray speech;
    QByteArray fifo = qgetenv("ORVEL_TEST_MIC_FIFO");
};

// Milliseconds the server spent on the first speech request it logged after `from`; negative
// when none came in time.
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

// The times of one dictation from the key release, in milliseconds: until typing began, until
// the verdict, and the server's part of it.
struct Timing {
    double typingStart = 0;
    double total = 0;
    double server = 0;
};

bool dictate(Rig& rig, OrvelProcess& orvel, Timing* timing) {
    rig.field.process.write("clear\n");
    if (!rig.field.waitForOutput("cleared")) return false;
    if (!RealDesktop::waitUntil([] { return !FakeMicFeed::hasRecorder(); })) return false;
    rig.input.key(X11KeyEventSource::rightAltCode, true);
    QElapsedTimer held;
    held.start();
    if (!RealDesktop::waitUntil([] { return FakeMicFeed::hasRecorder(); })) return false;
    QString error;
    std::thread writer(
        [&rig, &error] { error = FakeMicFeed::write(rig.fifo, rig.speech, kTimeoutMs); });
    writer.join();
    if (!error.isEmpty()) return false;
    // The capture thread hands the last chunk over; a hold shorter than 0.32 s would be a tap.
    QTest::qWait(int(std::max<qint64>(300, 500 - held.elapsed())));

    const qsizetype logFrom = orvel.mark();
    const qsizetype serverFrom = rig.server.stderrText().size();
    QElapsedTimer clock;
    rig.input.key(X11KeyEventSource::rightAltCode, false);
    clock.start();
    static const QRegularExpression begin(QStringLiteral(R"(\[语\] insert begin )"));
    static const QRegularExpression verdict(QStringLiteral(R"(\[语\] insert (\S+) verify=)"));
    const QRegularExpressionMatch started = orvel.waitForLog(begin, logFrom, kTimeoutMs);
    timing->typingStart = double(clock.nsecsElapsed()) / 1e6;
    const QRegularExpressionMatch m = orvel.waitForLog(verdict, logFrom, kTimeoutMs);
    timing->total = double(clock.nsecsElapsed()) / 1e6;
    if (!started.hasMatch() || !m.hasMatch() || m.captured(1) != QLatin1String("verified_success"))
        return false;
    timing->server = serverMs(rig.server, serverFrom);
    return timing->server >= 0 && rig.field.dump() == GoldenSpeech::text();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORVEL_TEST_MIC_FIFO")) {
        return fail("needs the test desktop (scripts/test-desktop run -- ...)");
    }
    // This tree's application talks to the backend fixed at build time: it must be one that
    // can be started here.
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
    OrvelProcess orvel(QStringLiteral(ORVEL_APP));
    if (!orvel.start(site)) return fail("orvel did not start");
    // The dashboard opens at launch and takes the front; the field is given it back after.
    const RunningApp fieldApp = desk.workspace.frontmostApplication().value_or(RunningApp{});
    QElapsedTimer shown;
    shown.start();
    while (!desk.isFront(orvel.pid()) && shown.elapsed() < kTimeoutMs) QTest::qWait(20);
    desk.workspace.activate(fieldApp);
    if (!desk.waitForField(rig.field.pid()))
        return fail("the field did not come back to the front");

    std::vector<double> totals;
    std::vector<double> own;
    std::vector<double> servers;
    std::vector<double> beforeTyping;
    std::vector<double> typingToVerdict;
    for (int i = -1; i < kRuns; ++i) {
        Timing t;
        if (!dictate(rig, orvel, &t)) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(orvel.log()));
            return fail("a dictation did not end with the text typed and verified");
        }
        if (i < 0) continue;  // the warm-up registers the install and opens the connection
        totals.push_back(t.total);
        servers.push_back(t.server);
        own.push_back(t.total - t.server);
        beforeTyping.push_back(t.typingStart - t.server);
        typingToVerdict.push_back(t.total - t.typingStart);
    }
    std::printf("BENCH release_to_typed_p50_ms %.1f ms\n", percentile(own, 0.5));
    std::printf("BENCH release_to_typed_p99_ms %.1f ms\n", percentile(own, 0.99));
    std::printf("BENCH release_to_typed_total_p50_ms %.1f ms\n", percentile(totals, 0.5));
    std::printf("BENCH release_to_typed_total_p99_ms %.1f ms\n", percentile(totals, 0.99));
    std::printf("BENCH release_to_typed_server_stt_p50_ms %.1f ms\n", percentile(servers, 0.5));
    // Where the application's own part goes: up to the first key (upload, row, pause, probe),
    // then typing and reading the field back.
    std::printf("BENCH release_to_typing_start_own_p50_ms %.1f ms\n",
                percentile(beforeTyping, 0.5));
    std::printf("BENCH typing_start_to_verified_p50_ms %.1f ms\n",
                percentile(typingToVerdict, 0.5));
    std::fflush(stdout);
    return 0;
}
