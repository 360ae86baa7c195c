#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

#include "CloudFixture.h"
#include "app/AppModel.h"
#include "bundles/FakePlatform.h"
#include "ui/overlay/HUDController.h"
#include "ui/overlay/OverlayPanel.h"

namespace orvel::test {

using namespace std::chrono_literals;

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
        log_.add(QStringLiteral("services.reportPipelineMetrics ") + result + u' ' +
                 QString::fromUtf8(QJsonDocument(metrics).toJson(QJsonDocument::Compact)));
    }
    AccountStandards standards;
    std::optional<QString> latestVersion;
    Duration fetchTakes{0};  // on the rig's virtual time
    Scheduler* scheduler = nullptr;

  private:
    CallLog& log_;
};

inline QByteArray sttReply(const QByteArray& text) {
    return R"({"text":")" + text + R"("})";
}

// A real AppModel over real stores in a temporary folder, the real overlay offscreen, the real
// injector over the fake platform, and the cloud recogniser against a loopback server. The
// model runs on virtual time; the loopback network runs on the real event loop, and its
// replies come when the test lets them (a held reply waits for release()).
struct ModelRig : FakePlatform {
    QTemporaryDir dir;
    LoggingScheduler& scheduler = virtualTime;
    RecordingServices services{log};
    AccountIdentity* account = nullptr;  // set before start(): its changes answered, its syncs run
    CloudFixture cloud;
    // Set before start(): the hosted services the model calls instead of cloud.server's.
    std::optional<CloudServices> hosted;
    std::unique_ptr<FrontAppTracker> tracker;
    std::unique_ptr<TextInjector> injector;
    std::unique_ptr<AppModel> model;
    HUDController* hud_ = nullptr;

    ModelRig() {
        services.scheduler = &scheduler;
        tracker = std::make_unique<FrontAppTracker>(workspace, ax, modifiers);
        injector = std::make_unique<TextInjector>(injectorPortsOf(*this, *tracker));
        injector->setPacing({0us, 0us, 0us, 0us});
        // One second of quiet speech, then silence.
        mic.play({16000, 1, MicrophoneFormat::Sample::int16}, pcmOf(32000));
    }

    ~ModelRig() { endModel(); }

    // The model goes as the application's does: quit, then every task of it ended first. The
    // cancelled tasks resume on work posted to virtual time, on the loopback network and on
    // the real event loop, in any order and however slowly a loaded machine runs them.
    void endModel() {
        if (model) {
            model->quit();
            QElapsedTimer waited;
            waited.start();
            while (model->runningTasks() > 0 && waited.elapsed() < kTaskEndMs) {
                scheduler.runUntilIdle();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                scheduler.advance(100ms);
            }
            if (model->runningTasks() > 0)
                qWarning("%d tasks of the model still run", model->runningTasks());
        }
        model.reset();
        scheduler.runUntilIdle();
        QCoreApplication::processEvents();
        scheduler.runUntilIdle();
    }
    static constexpr qint64 kTaskEndMs = 60000;

    QString root() const { return dir.path(); }
    QString audioDir() const { return dir.path() + QStringLiteral("/audio"); }

    AppModel& start() {
        AppModelWiring wiring{
            .tracker = *tracker,
            .injector = *injector,
            .services = services,
            .account = account,
            .cloud = hosted.value_or(cloud.services()),
            .makeOverlay = [this]() -> std::unique_ptr<Overlay> {
                log.add(QStringLiteral("overlay.create"));
                auto overlay = std::make_unique<HUDController>(scheduler, compositor);
                hud_ = overlay.get();
                return overlay;
            },
            .root = root(),
            .hotkeyDebugLog = dir.path() + QStringLiteral("/hotkey.log"),
        };
        model = std::make_unique<AppModel>(modelPortsOf(*this, std::move(wiring)));
        scheduler.runUntilIdle();
        return *model;
    }

    HotkeyMonitor& hotkey() { return model->hotkey(); }
    // The overlay the model made and owns; valid while the model lives.
    HUDController& hud() { return *hud_; }
    // The toast's text while it shows; empty otherwise.
    QString toastText() {
        if (!hud().isToastVisible()) return {};
        auto* label = hud().toastPanel()->findChild<QLabel*>(QStringLiteral("hudToastText"));
        return label ? label->text() : QString();
    }
    // The status line of a verified insertion into the editor (its name is in Latin letters).
    QString inserted() const { return QStringLiteral("已插入 ") + tracker->targetName().value(); }

    // The backend's answers: the next upload recognises `text` (held: only once released);
    // every request after the scripted ones stays unanswered.
    void willHear(const QByteArray& text, bool held = false) {
        cloud.server.enqueue({.body = sttReply(text), .held = held});
    }
    void stallBackend() { cloud.server.setDefaultReply({.stall = true}); }
    // Answers the oldest held request once it has come in; false when none came in time.
    bool releaseReply() {
        if (!settle([&] { return cloud.server.heldCount() > 0; })) return false;
        cloud.server.release();
        return true;
    }

    // The hot key and Escape, as the desktop reports them.
    void alt(bool down) { keys.send({KeyEdge::Key::rightAlt, down, false, false, 108}); }
    // A short press of the hot key: a tap.
    void tap() {
        alt(true);
        wait(100ms);
        alt(false);
    }
    // The hot key held for `held` once the microphone has played its speech: at 0.32 s or
    // more the release finishes the dictation; shorter, it is a tap and recording goes on.
    void dictate(Duration held = 400ms) {
        alt(true);
        scheduler.runUntilIdle();  // the microphone opens off the main thread
        QVERIFY(mic.waitUntilPlayed());
        wait(held);
        alt(false);
    }
    // A dictation started with a tap, so it records until finished.
    void tapToStart() { dictate(200ms); }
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

}  // namespace orvel::test
