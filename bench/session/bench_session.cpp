// Key press to running capture: the fake key source reports a hot-key press, the model begins
// a dictation (permissions, insertion target, overlay, session task) and the fake microphone's
// first chunk reaches the dictation's fan-out. Real Qt event loop and scheduler, the real
// model over real stores in a temporary folder, the overlay offscreen. 50 presses, each
// cancelled before the next; prints the median and the 99th percentile.

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "LiveModelRig.h"
#include "PlainEventLoop.h"
#include "ui/overlay/HUDController.h"

using namespace orvel;
using orvel::bench::PlainEventLoop;

namespace {

constexpr int kPresses = 50;

// The overlay, noting when the first level pulse of a dictation arrives (capture thread).
class TimedOverlay : public HUDController {
  public:
    using HUDController::HUDController;
    void pulse(const QByteArray& pcm16) override {
        pulsed.store(true);
        HUDController::pulse(pcm16);
    }
    std::atomic<bool> pulsed{false};
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::LiveModelRig rig;
    rig.fakes.mic.play({16000, 1, MicrophoneFormat::Sample::int16}, QByteArray(32000, '\x10'));
    TimedOverlay* overlay = nullptr;
    AppModel& model = rig.start([&]() -> std::unique_ptr<Overlay> {
        auto o = std::make_unique<TimedOverlay>(rig.scheduler, rig.fakes.compositor);
        overlay = o.get();
        return o;
    });

    std::vector<double> ms;
    for (int i = 0; i < kPresses; ++i) {
        overlay->pulsed.store(false);
        QElapsedTimer t;
        t.start();
        rig.fakes.keys.send({KeyEdge::Key::rightAlt, true, false, false, 108});
        while (!overlay->pulsed.load() && t.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        rig.fakes.keys.send({KeyEdge::Key::rightAlt, false, false, false, 108});
        model.cancel();
        PlainEventLoop::runFor(60);  // past the key bounce; lets the cancelled session end
    }
    std::printf("BENCH press_to_capture_p50_ms %.2f ms\n", percentile(ms, 0.5));
    std::printf("BENCH press_to_capture_p99_ms %.2f ms\n", percentile(ms, 0.99));
    std::fflush(stdout);
    return 0;
}
