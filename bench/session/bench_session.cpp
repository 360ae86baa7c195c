// Key press to running capture: the fake key source reports a hot-key press, the model begins
// a dictation (permissions, insertion target, overlay, session task) and the fake microphone's
// first chunk reaches the dictation's fan-out. Real Qt event loop and scheduler, the real
// model over real stores in a temporary folder, the overlay offscreen. 50 presses, each
// cancelled before the next; prints the median and the 99th percentile.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "app/AppModel.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAudioDevices.h"
#include "platform/fake/FakeCompositor.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/FakeModifierState.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePermissions.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/FakeShellPorts.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/linux/QtScheduler.h"
#include "ui/overlay/HUDOverlay.h"

using namespace orvel;

namespace {

constexpr int kPresses = 50;

// The overlay, noting when the first level pulse of a dictation arrives (capture thread).
class TimedOverlay : public HUDOverlay {
  public:
    using HUDOverlay::HUDOverlay;
    void pulse(const QByteArray& pcm16) override {
        pulsed.store(true);
        HUDOverlay::pulse(pcm16);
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
    QTemporaryDir dir;
    QtScheduler scheduler;
    FakeSettingsBackend settings;
    FakeKeyEventSource keys;
    FakeMicrophone mic;
    FakeMicrophone requestMic;
    FakeAudioDevices devices;
    FakePermissions permissions;
    FakeSecureInput secure;
    FakeModifierState modifiers;
    FakePasteboard pasteboard;
    FakeKeySynthesizer synth;
    FakeAccessibility ax;
    FakeWorkspace workspace;
    FakeCompositor compositor{true};
    FakeLoginItem loginItem;
    FakeAppShell shell;
    FakeSounds sounds;
    FakeUpdater updater;
    IdleModelServices services;
    workspace.front = RunningApp{4242, QStringLiteral("gedit"), QStringLiteral("Gedit"), 0x400006};
    mic.play({16000, 1, MicrophoneFormat::Sample::int16}, QByteArray(32000, '\x10'));
    FrontAppTracker tracker(workspace, ax, modifiers);
    TextInjector injector(TextInjector::Ports{scheduler, synth, modifiers, pasteboard, secure,
                                              permissions, ax, workspace, tracker});
    CloudServices cloud;
    cloud.scheduler = &scheduler;
    cloud.secureInput = &secure;
    TimedOverlay* overlay = nullptr;
    auto model = std::make_unique<AppModel>(
        AppModel::Ports{scheduler,
                        settings,
                        keys,
                        mic,
                        requestMic,
                        devices,
                        permissions,
                        secure,
                        modifiers,
                        pasteboard,
                        tracker,
                        injector,
                        loginItem,
                        shell,
                        sounds,
                        updater,
                        services,
                        nullptr,
                        cloud,
                        [&]() -> std::unique_ptr<Overlay> {
                            auto o = std::make_unique<TimedOverlay>(
                                std::make_unique<HUDController>(scheduler, compositor));
                            overlay = o.get();
                            return o;
                        },
                        dir.path(),
                        dir.filePath(QStringLiteral("hotkey.log"))});

    const auto spin = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    std::vector<double> ms;
    for (int i = 0; i < kPresses; ++i) {
        overlay->pulsed.store(false);
        QElapsedTimer t;
        t.start();
        keys.send({KeyEdge::Key::rightAlt, true, false, false, 108});
        while (!overlay->pulsed.load() && t.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        keys.send({KeyEdge::Key::rightAlt, false, false, false, 108});
        model->cancel();
        spin(60);  // past the key bounce; lets the cancelled session end
    }
    std::printf("BENCH press_to_capture_p50_ms %.2f ms\n", percentile(ms, 0.5));
    std::printf("BENCH press_to_capture_p99_ms %.2f ms\n", percentile(ms, 0.99));
    std::fflush(stdout);
    model.reset();
    spin(20);  // the model's cancelled tasks end on posted work
    return 0;
}
