#include <limits>

#include "app/AppModel.h"
#include "app/dictation/DictationTimings.h"
#include "audio/PcmFormat.h"
#include "support/Log.h"

// The start of a dictation and its recording: the gate before it, a fresh session, the session
// task that records into the cloud recogniser, its teardown, and the live file kept up to date
// while it records.

namespace orvel {

void AppModel::begin() {
    if (quitting_) return;
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(true);
        setSetupHotkeySeen(true);
        return;
    }
    if (isListening_) return;
    refreshPermissions();
    if (micAuthorized_ && accessibilityTrusted_ && postEventTrusted_ && hotkeyArmed_) {
        // The field focused now decides, read afresh; the start waits for it a moment at most.
        QPointer<AppModel> self(this);
        pressCheck_.start([self](PressCheck::Verdict verdict) {
            if (!self) return;
            if (verdict == PressCheck::Verdict::secure) {
                self->refuseSecureInput(QStringLiteral("begin"));
            } else {
                self->beginAfterInstall();
            }
        });
        return;
    }
    const QString item = !micAuthorized_          ? QStringLiteral("麦克风")
                         : !accessibilityTrusted_ ? QStringLiteral("辅助功能")
                         : !postEventTrusted_     ? QStringLiteral("辅助功能")
                                                  : QStringLiteral("全局快捷键");
    setLastError(QStringLiteral("新机设置未完成：") + item + QStringLiteral("还不能用于听写。"));
    setStatus(QStringLiteral("请先完成新机设置"));
    logEvent("preflight-block mic=%d ax=%d post=%d hotkey=%d", int(micAuthorized_),
             int(accessibilityTrusted_), int(postEventTrusted_), int(hotkeyArmed_));
    ports_.services.reportPipelineResult(QStringLiteral("preflight_permission"));
    setSettingsDeepLink(SettingsDeepLink::permissions);
    hud_->hidePill();
    ports_.shell.restoreDashboard();
    ports_.shell.activate();
}

void AppModel::beginAfterInstall() {
    // A press check that answered after the quit.
    if (quitting_) return;
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(true);
        setSetupHotkeySeen(true);
        return;
    }
    if (isListening_) return;
    ++sessionGeneration_;
    if (ports_.secureInput.isSecureInputEnabled()) {
        refuseSecureInput(QStringLiteral("begin"));
        return;
    }
    if (cancelToastVisible_) dismissCancelToast();
    updateOffer_->dictationBegan();
    // A fresh dictation: nothing of the one before carries over.
    session_ = std::make_unique<DictationSession>(ports_.scheduler);
    session_->statusBefore = status_;

    ports_.shell.dictationStarts();
    FrontAppTracker& tracker = ports_.tracker;
    // The target is fixed at once; its focused element is read meanwhile, off the main thread.
    tasks_.add(tracker.captureSession());
    tracker.isDictating = true;
    tracker.lostForeground = false;

    setLastError(std::nullopt);
    setPendingManualCopy(std::nullopt);
    pendingManualCopyBundle_.reset();
    historyOperations_->stopPlayback();
    setPendingCanConfirm(false);
    setHudText(QString());

    // The per-dictation overlay actions are connected once at start-up; each operation checks
    // the phase it belongs to.
    // The pill shows the mode the text will really get: as heard while the service cannot
    // polish.
    session_->outputMode = sessionStartMode();
    if (session_->outputMode == OutputMode::raw && outputMode_ != OutputMode::raw) {
        logEvent("output mode session=raw: polish unavailable");
    }
    hud_->showListening(QStringLiteral("在线"), label(session_->outputMode));

    setIsListening(true);
    stageBoard_->stop();
    session_->listeningStartedAt = ports_.scheduler.now();
    hotkey_->markSessionStarted();

    // Long dictations: the first cut is 55 s away.
    scheduleSegmentCut();

    QPointer<AppModel> self(this);
    ports_.scheduler.post([self] {
        if (!self) return;
        self->ports_.tracker.parkOwnWindows();
        self->ports_.tracker.resignOwnWindows();
    });
    hotkey_->setConsumeEscape(true);
    setStatus(QStringLiteral("正在听，松开或再点一下转化"));
    if (interactionSounds_) ports_.sounds.play(Sounds::Sound::tink);

    CancelToken token;
    session_->task = token;
    tasks_.add(sessionTask(self, sessionGeneration_, token));
}

bool AppModel::isCurrent(quint64 generation, const char* what) const {
    if (generation == sessionGeneration_) return true;
    logEvent("skip stale %s generation=%llu current=%llu", what,
             static_cast<unsigned long long>(generation),
             static_cast<unsigned long long>(sessionGeneration_));
    return false;
}

// The session task: runs the recording and handles its end.
QCoro::Task<void> AppModel::sessionTask(QPointer<AppModel> self, quint64 generation,
                                        CancelToken token) {
    QCoro::Task<std::optional<SttFailure>> run = self->runSession(generation, token);
    const std::optional<SttFailure> failure = co_await std::move(run);
    if (!self || !failure) co_return;
    self->handleSessionError(*failure, generation);
}

QCoro::Task<std::optional<SttFailure>> AppModel::runSession(quint64 generation, CancelToken token) {
    QPointer<AppModel> self(this);
    auto fanout = std::make_shared<MicFanout>();
    Overlay* hud = hud_.get();  // stopped with the microphone before the model goes
    fanout->setOnPulse([hud](const QByteArray& pcm) { hud->pulse(pcm); });

    AudioArchive::LiveToken live = 0;
    if (const std::optional<QString> leftOver = archive_->beginLive(&live)) {
        // A live file of an earlier dictation: keep it in the history before recording.
        if (corpus_->appendFailed(rawValue(Engine::cloud), *leftOver)) refreshAfterHistoryWrite();
    }
    session_->liveToken = live;
    mic_->setOnPcm16([fanout](const QByteArray& chunk) { fanout->ingestPcm(chunk); });
    // The device opens off the main thread, within a bound; meanwhile the dictation may have
    // been finished, cancelled or replaced.
    QCoro::Task<tl::expected<void, OrvelError>> starting =
        mic_->start(microphoneUID_.isEmpty() ? std::nullopt : std::optional(microphoneUID_));
    const tl::expected<void, OrvelError> started = co_await std::move(starting);
    if (!self) co_return std::nullopt;
    if (!isCurrent(generation, "microphone start")) co_return std::nullopt;
    if (token.isCancelled()) {
        // Cancelled while the device opened: the cancel has said so already.
        mic_->stopEngine();
        mic_->setOnPcm16({});
        co_return std::nullopt;
    }
    if (!started) {
        mic_->setOnPcm16({});
        setLastError(started.error().message);
        hud_->showToast(started.error().message,
                        {.autoHideAfter = DictationTimings::kFailedDictationToast});
        resetListening(started.error().message, {.keepToast = true, .failed = true});
        co_return std::nullopt;
    }
    session_->fanout = fanout;
    const CancelToken saver;
    session_->liveSaver = saver;
    tasks_.add(liveSaver(self, fanout, live, saver));

    std::optional<SttFailure> failure;
    if (ports_.secureInput.isSecureInputEnabled()) {
        refuseSecureInput(QStringLiteral("after-mic"));
    } else {
        QCoro::Task<std::optional<SttFailure>> online = takeOnlinePath(fanout, generation, token);
        failure = co_await std::move(online);
    }
    saver.cancel();
    if (!self) co_return std::nullopt;
    teardownSession(fanout, generation);
    co_return failure;
}

// Releases the dictation's recording resources, unless a newer dictation owns them.
void AppModel::teardownSession(const std::shared_ptr<MicFanout>& fanout, quint64 generation) {
    // A newer dictation owns the shared fields.
    if (!isCurrent(generation, "session teardown")) return;
    session_->liveSaver.reset();
    mic_->stopEngine();
    mic_->setOnPcm16({});
    QByteArray whole = fanout->takeArchive();
    if (!whole.isEmpty()) session_->keptPcm = std::move(whole);
    if (session_->fanout == fanout) session_->fanout.reset();
    session_->clearRecogniserHooks();
}

// At the release the upload goes out from this thread's event loop, so the live file is
// brought up to the whole dictation on a worker, appending what the live saver's last save
// lacked. The row is never written before that write has ended: the store's own flush waits
// for it on the archive's lock, and writes whatever the file still lacks, before the row and
// the typing. A crash meanwhile leaves a live file that the next start keeps.
void AppModel::flushSessionAudioAtRelease(const QByteArray& segmentJustCut) {
    const QByteArray whole = session_->audio();
    if (whole.size() <= PcmFormat::kMinimumBytes || whole.size() < segmentJustCut.size()) {
        flushSessionAudioToDisk(segmentJustCut);
        return;
    }
    tasks_.add(extendLiveAtRelease(this, whole, session_->liveToken));
}

QCoro::Task<void> AppModel::extendLiveAtRelease(QPointer<AppModel> self, QByteArray whole,
                                                AudioArchive::LiveToken live) {
    const std::shared_ptr<AudioArchive> archive = self->archive_;  // the write may outlive it
    QCoro::Task<std::optional<ArchiveSaveFailure>> saving = extendLiveOffMain(
        self, [whole](qsizetype from) { return whole.mid(from); }, live);
    const std::optional<ArchiveSaveFailure> failure = co_await std::move(saving);
    if (!self) co_return;
    // Said only while this dictation still owns its live file; its row's write reports a
    // failure of its own.
    if (failure && self->session_->liveToken == live && archive->isLiveOpen(live))
        self->warnLiveSaveFailed(*failure);
}

namespace {

struct LiveSave {
    std::optional<ArchiveSaveFailure> failure;
    std::optional<QString> setAside;
};

}  // namespace

// Appends what the live file lacks, read from pcmFrom(offset), on a worker with the
// dictation's live-file token; a live file of an earlier dictation that the write set aside is
// kept in the history. Answers the write's failure.
QCoro::Task<std::optional<ArchiveSaveFailure>> AppModel::extendLiveOffMain(
    QPointer<AppModel> self, std::function<QByteArray(qsizetype)> pcmFrom,
    AudioArchive::LiveToken live) {
    Scheduler& scheduler = self->ports_.scheduler;  // outlives the model
    // Shared: the write may outlive the model.
    const std::shared_ptr<AudioArchive> archive = self->archive_;
    std::function<LiveSave()> save = [archive, pcmFrom = std::move(pcmFrom), live] {
        LiveSave result;
        result.failure = archive->extendLiveAttempt(pcmFrom, &result.setAside, live);
        return result;
    };
    auto saving = scheduler.offMain<LiveSave>(std::move(save));
    const LiveSave saved = co_await std::move(saving);
    if (self && saved.setAside &&
        self->corpus_->appendFailed(rawValue(Engine::cloud), *saved.setAside))
        self->refreshAfterHistoryWrite();
    co_return saved.failure;
}

// Keeps the live file within a few seconds of the recording, so that a crash loses no more;
// each write appends what the file lacks, off the main thread, with the dictation's live-file
// token.
QCoro::Task<void> AppModel::liveSaver(QPointer<AppModel> self, std::weak_ptr<MicFanout> fanout,
                                      AudioArchive::LiveToken live, CancelToken token) {
    Scheduler& scheduler = self->ports_.scheduler;  // outlives the model
    while (!token.isCancelled()) {
        auto tick = scheduler.sleep(DictationTimings::kLiveSaveEvery, token);
        if (!co_await std::move(tick)) co_return;
        if (!self || token.isCancelled() || fanout.expired()) co_return;
        // The token keeps a write that lands after the dictation gave its live file up
        // (stored, cancelled) from bringing the file back.
        const auto pcmFrom = [fanout](qsizetype from) {
            const std::shared_ptr<MicFanout> recording = fanout.lock();
            return recording ? recording->archiveRange(from, std::numeric_limits<qsizetype>::max())
                             : QByteArray();
        };
        QCoro::Task<std::optional<ArchiveSaveFailure>> saving =
            extendLiveOffMain(self, pcmFrom, live);
        const std::optional<ArchiveSaveFailure> failure = co_await std::move(saving);
        if (!self) co_return;
        // Too short yet: the microphone has hardly begun.
        if (failure == ArchiveSaveFailure::tooShort) continue;
        if (failure) {
            // Warned once, and only while the dictation still records; no further attempt.
            if (!token.isCancelled()) self->warnLiveSaveFailed(*failure);
            co_return;
        }
    }
}

}  // namespace orvel
