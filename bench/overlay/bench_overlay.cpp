// CPU of the process while the listening pill shows and its level bars tick 30 times a
// second, fed with speech-like levels from an audio thread (50 buffers of 20 ms a second), on
// the X server of the test desktop. Prints the median share of one core over several runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <time.h>

#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11Compositor.h"
#include "ui/overlay/HUDController.h"
#include "ui/overlay/OverlayPanel.h"

using namespace orvel;

namespace {

constexpr int kRuns = 5;
constexpr int kRunMs = 4000;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// 20 ms of 16 kHz audio whose loudness swells and fades like speech.
QByteArray buffer(int index) {
    QByteArray out(320 * 2, Qt::Uninitialized);
    const double envelope = 0.5 + 0.5 * std::sin(index * 0.21) * std::sin(index * 0.05);
    for (int i = 0; i < 320; ++i) {
        const double s = std::sin((index * 320 + i) * 0.09) * 9000.0 * envelope;
        const auto v = qint16(s);
        out[2 * i] = char(v & 0xff);
        out[2 * i + 1] = char((v >> 8) & 0xff);
    }
    return out;
}

// The plain event loop: QTest::qWait would add wake-ups of its own to the figure.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QtScheduler scheduler;
    X11Compositor compositor;
    HUDController hud(scheduler, compositor);
    hud.showListening(QStringLiteral("在线"), QStringLiteral("整理"));
    if (!QTest::qWaitForWindowExposed(hud.pillPanel())) {
        std::fprintf(stderr, "bench_overlay: the pill never showed\n");
        return 1;
    }

    // Made beforehand, so that only the overlay's own work is measured.
    std::vector<QByteArray> buffers;
    for (int i = 0; i < 250; ++i) buffers.push_back(buffer(i));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (size_t i = 0; !stop.load(); ++i) {
            hud.pulse(buffers[i % buffers.size()]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    wait(500);  // settle
    std::vector<double> pct;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds();
        wall.start();
        wait(kRunMs);
        const double cpu = cpuSeconds() - cpu0;
        pct.push_back(100.0 * cpu / (double(wall.nsecsElapsed()) / 1e9));
    }
    stop = true;
    audio.join();
    hud.hidePill();
    std::sort(pct.begin(), pct.end());
    std::printf("BENCH overlay_cpu_pct %.2f %%\n", pct[pct.size() / 2]);
    return 0;
}
