/*
 * Runs the application model in a test with its outside world replaced by fakes, and records the
 * calls that cross the border in one ordered list. Thin subclasses of the fakes write a line to
 * the shared log and then hand the call to their base, so a test can compare the order of calls
 * made to different ports. The rig owns the fakes and joins them to the model in start(), which
 * has to run before a helper that reaches into the model. Input then comes in as key events, and
 * time passes either by advancing the virtual clock alone or by settle(), which also turns the
 * real event loop.
 */
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>

#include "CloudFixture.h"
#include "app/AppModel.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAudioDevices.h"
#include "platform/fake/FakeCompositor.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/FakeModifierState.h"
#include "platform/fake/FakeOnDeviceRecognizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePermissions.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/FakeShellPorts.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/VirtualScheduler.h"
#include "ui/overlay/HUDOverlay.h"

namespace orvel::test {

using namespace std::chrono_literals;

// One list of the port calls the model makes, in order.
struct CallLog {
    QStringList lines;
    // Set to false, lines are dropped rather than kept for later, so a test can leave a noisy
    // stretch out of the list.
    bool on = true;
    void add(const QString& line) {
        if (on) lines.append(line);
    }
};

class LoggingSettings : public FakeSettingsBackend {
  public:
    explicit LoggingSettings(CallLog& log) : log_(log) {}
    QVariant value(const QString& key) const override {
        // Logged per read, so a key that is read twice gives two lines.
        log_.add(QStringLiteral("settings.read ") + key);
        return FakeSettingsBackend::value(key);
    }

  private:
    CallLog& log_;
};

class LoggingKeys : public FakeKeyEventSource {
  public:
    explicit LoggingKeys(CallLog& log) : log_(log) {}
    bool start(Handler handler) override {
        // Logged before the base runs, so whatever starting sets off comes later in the list.
        log_.add(QStringLiteral("keys.start"));
        return FakeKeyEventSource::start(std::move(handler));
    }

  private:
    CallLog& log_;
};

class LoggingPermissions : public FakePermissions {
  public:
    explicit LoggingPermissions(CallLog& log) : log_(log) {}
    bool accessibilityTrusted() override {
        log_.add(QStringLiteral("permissions.read"));
        return FakePermissions::accessibilityTrusted();
    }

  private:
    CallLog& log_;
};

class LoggingScheduler : public VirtualScheduler {
  public:
    explicit LoggingScheduler(CallLog& log) : log_(log) {}
    TimerId after(Duration delay, std::function<void()> fn) override {
        // Short timers would flood the log, so the cut is at one second inclusive: a 100 ms delay
        // leaves no line, a delay of exactly 1 s does. The timer itself is set either way.
        if (delay >= 1s) log_.add(QStringLiteral("scheduler.after %1ms").arg(delay.count()));
        return VirtualScheduler::after(delay, std::move(fn));
    }
    // While held, work sent off the main thread waits until released: a background write
    // that a test lets land after something else happened.
    void runOffMain(std::function<void()> work) override {
        if (holdOffMain) {
            heldOffMain.push_back(std::move(work));
            return;
        }
        VirtualScheduler::runOffMain(std::move(work));
    }
    // Lowers the flag first, so work that the released jobs send off the main thread in their turn
    // goes straight through instead of being held again. The list is swapped for an empty one
    // before the loop, so the loop walks a detached copy in the order the work arrived.
    void releaseOffMain() {
        holdOffMain = false;
        for (auto& work : std::exchange(heldOffMain, {}))
            VirtualScheduler::runOffMain(std::move(work));
        runUntilIdle();
    }
    // Raise it before the action whose work is to be held. Lower it through releaseOffMain():
    // clearing it by hand leaves the held work queued while newer work runs ahead of it.
    bool holdOffMain = false;
    std::vector<std::function<void()>> heldOffMain;

  private:
    CallLog& log_;
};

class RecordingServices : public ModelServices {
  public:
    explicit RecordingServices(CallLog& log) : log_(log) {}
    QCoro::Task<void> refreshAccount() override {
        log_.add(QStringLiteral("services.refreshAccount"));
        co_return;
    }
    AccountStandards accountStandards() override {
        log_.add(QStringLiteral("services.accountStandards"));
        return standards;
    }
    QCoro::Task<std::optional<QString>> fetchLatestVersion() override {
        log_.add(QStringLiteral("services.fetchLatestVersion"));
        // The answer is taken before the wait, so a test that changes latestVersion while a fetch
        // is under way affects only the next fetch.
        const std::optional<QString> answer = latestVersion;
        if (fetchTakes > Duration::zero()) {
            auto waiting = scheduler->sleep(fetchTakes);
            co_await std::move(waiting);
        }
        co_return answer;
    }
    void reportPipelineResult(const QString& result) override {
        log_.add(QStringLiteral("services.reportPipelineResult ") + result);
    }
    void reportPipelineMetrics(const QString& result, const QJsonObject& metrics) override {
        // Compact JSON keeps the metrics on the same line, after the result and a space: result ok
        // with ms 5 ends in ok {"ms":5}.
        log_.add(QStringLiteral("services.reportPipelineMetrics ") + result + u' ' +
                 QString::fromUtf8(QJsonDocument(metrics).toJson(QJsonDocument::Compact)));
    }
    AccountStandards standards;
    std::optional<QString> latestVersion;
    Duration fetchTakes{0};  // on the rig's virtual time
    // Needed only when fetchTakes is above zero; the rig's constructor sets it.
    Scheduler* scheduler = nullptr;

  private:
    CallLog& log_;
};

// InjectorRig.h defines the same name in the same namespace, so one source file can include only
// one of the two headers.
inline const RunningApp kEditor{4242, QStringLiteral("gedit"), QStringLiteral("Gedit"), 0x400006};

// A real AppModel over real stores in a temporary folder, the real overlay offscreen, the real
// injector over fake key synthesis, and the cloud recogniser against a loopback server. The
// model runs on virtual time; the loopback network runs on the real event loop.
struct ModelRig {
    // Declared first because the logging fakes below hold references to it: it is built before
    // them and destroyed after them.
    CallLog log;
    QTemporaryDir dir;
    LoggingScheduler scheduler{log};
    LoggingSettings settings{log};
    LoggingKeys keys{log};
    FakeMicrophone mic;
    FakeMicrophone requestMic;
    FakeOnDeviceRecognizer onDevice;  // no model installed unless a test installs one
    FakeAudioDevices devices;
    LoggingPermissions permissions{log};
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
    RecordingServices services{log};
    AccountIdentity* account = nullptr;  // set before start(): its changes answered, its syncs run
    CloudFixture cloud;
    // The injector's ports refer to the tracker, and the model's to both, so these three stay in
    // this order and are destroyed in reverse.
    std::unique_ptr<FrontAppTracker> tracker;
    std::unique_ptr<TextInjector> injector;
    std::unique_ptr<AppModel> model;

    ModelRig() {
        services.scheduler = &scheduler;
        workspace.front = kEditor;
        ax.focusTextArea(kEditor.pid, [this] { return synth.typed(); });
        tracker = std::make_unique<FrontAppTracker>(workspace, ax, modifiers);
        injector = std::make_unique<TextInjector>(TextInjector::Ports{
            scheduler, synth, modifiers, pasteboard, secure, permissions, ax, workspace, *tracker});
        injector->setPacing({0us, 0us, 0us, 0us});
        // One second of quiet speech, then silence.
        mic.play({16000, 1, MicrophoneFormat::Sample::int16}, pcmOf(32000));
        onDevice.setAvailable(false);
        // These three fakes keep logs of their own; the hook copies their calls into the shared
        // list, in order with the others.
        for (auto* l : {&loginItem.log, &shell.log, &sounds.log}) {
            l->onCall = [this](const QString& call) { log.add(call); };
        }
    }

    // Tasks the model cancelled as it went resume on posted work: let them end.
    ~ModelRig() {
        // The model goes while its ports still exist. The event loop turn may post more virtual
        // work, hence the second run of the scheduler.
        model.reset();
        scheduler.runUntilIdle();
        QCoreApplication::processEvents();
        scheduler.runUntilIdle();
    }

    QString root() const { return dir.path(); }
    QString audioDir() const { return dir.path() + QStringLiteral("/audio"); }

    AppModel& start() {
        AppModel::Ports ports{scheduler,
                              settings,
                              keys,
                              mic,
                              requestMic,
                              devices,
                              permissions,
                              secure,
                              modifiers,
                              pasteboard,
                              *tracker,
                              *injector,
                              loginItem,
                              shell,
                              sounds,
                              updater,
                              services,
                              account,
                              cloud.services(),
                              [this]() -> std::unique_ptr<Overlay> {
                                  log.add(QStringLiteral("overlay.create"));
                                  return std::make_unique<HUDOverlay>(
                                      std::make_unique<HUDController>(scheduler, compositor));
                              },
                              root(),
                              dir.path() + QStringLiteral("/hotkey.log"),
                              &onDevice};
        // On a second call the new model is built before the old one is destroyed; reset model
        // first if the two must not overlap.
        model = std::make_unique<AppModel>(std::move(ports));
        scheduler.runUntilIdle();
        return *model;
    }

    HotkeyMonitor& hotkey() { return model->hotkey(); }
    // The cast holds because the factory in start() makes no other kind of overlay.
    HUDController& hud() { return static_cast<HUDOverlay&>(model->hud()).controller(); }

    // The hot key and Escape, as the desktop reports them.
    void alt(bool down) { keys.send({KeyEdge::Key::rightAlt, down, false, false, 108}); }
    // A short press of the hot key: a tap.
    void tap() {
        alt(true);
        wait(100ms);
        alt(false);
    }
    void escape() {
        keys.send({KeyEdge::Key::escape, true, false, false, 9});
        keys.send({KeyEdge::Key::escape, false, false, false, 9});
    }
    void otherKey() {
        keys.send({KeyEdge::Key::other, true, false, false, 24});
        keys.send({KeyEdge::Key::other, false, false, false, 24});
    }
    void wait(Duration d) { scheduler.advance(d); }

    // Runs the event loop and virtual time in small steps until cond holds; the loopback
    // server and the typing thread need real turns of the loop.
    bool settle(const std::function<bool()>& cond, int steps = 2000) {
        // Each step moves virtual time by 5 ms, so the default 2000 steps cover 10 s, and timers
        // due in that span fire while waiting. A condition that already holds costs no time; the
        // check after the loop counts the last step's effect.
        for (int i = 0; i < steps; ++i) {
            if (cond()) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler.advance(5ms);
            QTest::qWait(1);
        }
        return cond();
    }

    QList<Dictation> rows() const { return model->corpus().history({}, {}, 100, 0); }
    QStringList wavFiles() const {
        return QDir(audioDir()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }
    bool liveFileExists() const {
        return QFile::exists(audioDir() + QStringLiteral("/") + AudioArchive::liveFileName());
    }
};

// The text goes into the JSON as it is, so quotes and backslashes in it must come already escaped.
inline QByteArray sttReply(const QByteArray& text) {
    return R"({"text":")" + text + R"("})";
}

}  // namespace orvel::test
