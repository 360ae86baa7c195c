// Key release to text typed and verified, through the real application binary on the test
// desktop (run through bench/session/run): the hot key held on the X server's keyboard while
// the fake microphone plays a recording, then released; the clock runs from the release to
// the application's verdict that the text arrived in a Qt field. The real orvel-server
// recognises the speech on this machine; its own time for each speech request, from its
// access log, is taken off to leave the application's overhead. One warm-up dictation, then
// 20 measured of a 21-character text; every one must type exactly what was said.

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "harness/DesktopDictationRig.h"
#include "harness/OrvelProcess.h"

using namespace orvel;
using namespace orvel::test;

namespace {

constexpr int kRuns = 20;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

int fail(const QString& why) {
    std::fprintf(stderr, "bench_release_to_typed: %s\n", qUtf8Printable(why));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // This tree's application talks to the backend fixed at build time: it must be one that
    // can be started here.
    // The dashboard opens at launch and takes the front; the field is given it back after.
    DesktopDictationRig rig;
    OrvelProcess orvel(QStringLiteral(ORVEL_APP));
    const QString error = rig.startAtBuiltSite(QStringLiteral(ORVEL_FIELD_APP), orvel);
    if (!error.isEmpty()) return fail(error);

    std::vector<double> totals;
    std::vector<double> own;
    std::vector<double> servers;
    std::vector<double> beforeTyping;
    std::vector<double> typingToVerdict;
    for (int i = -1; i < kRuns; ++i) {
        DesktopDictationRig::Timing t;
        if (!rig.dictate(orvel, &t)) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(orvel.log()));
            return fail(QStringLiteral("a dictation did not end with the text typed and verified"));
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
