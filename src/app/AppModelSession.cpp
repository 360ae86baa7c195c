#include "AppModel.h"
#include "app/DictationGate.h"
#include "app/DictationTimings.h"
#include "app/FailedAudio.h"
#include "app/PersistedInjection.h"
#include "audio/PcmFormat.h"
#include "support/Log.h"

// The middle of a dictation: recording into the cloud recogniser with a crash-safe live file,
// the upload and its one retry, the routes a recognition failure takes, and the result stored
// before it is typed. Long dictations (AppModelSegments.cpp) and the on-device fallback
// (AppModelFallback.cpp) plug in here.

namespace orvel {

bool AppModel::isCurrent(quint64 generation, const char* what) const {
    if (generation == sessionGeneration_) return true;
    logEvent("skip stale %s generation=%llu current=%llu", what,
             static_cast<unsigned long long>(generation),
             static_cast<unsigned long long>(sessionGeneration_));
    return false;
}

// Brings the live file up to date with the whole dictation; `segmentJustCut` is recogniser
// audio no earlier save covered, appended when the whole dictation is not at hand.
void AppModel::flushSessionAudioToDisk(const QByteArray& segmentJustCut) {
    const QByteArray whole = session_->audio();
    std::optional<QString> setAside;
    if (whole.size() > PcmFormat::kMinimumBytes) {
        const auto failure = archive_->saveLiveAttempt(whole, &setAside, session_->liveToken);
        if (failure) warnLiveSaveFailed(*failure);
    }
    if (segmentJustCut.size() > PcmFormat::kMinimumBytes && whole.size() < segmentJustCut.size()) {
        if (!archive_->appendLive(segmentJustCut, &setAside, session_->liveToken))
            warnLiveSaveFailed(ArchiveSaveFailure::writeFailed);
    }
    if (setAside && corpus_->appendFailed(rawValue(Engine::cloud), *setAside))
        refreshAfterHistoryWrite();
}

// One warning per dictation that its live file could not be written; recording goes on.
void AppModel::warnLiveSaveFailed(ArchiveSaveFailure kind) {
    if (session_->liveSaveWarned) return;
    session_->liveSaveWarned = true;
    logEvent("live save failed mid-session kind=%s", caseName(kind));
    switch (kind) {
        case ArchiveSaveFailure::tooShort:
            return;
        case ArchiveSaveFailure::diskFull:
            setLastError(QStringLiteral(
                "本机存不下录音了（磁盘可能满了）。这段仍在内存里，建议现在就结束听写。"));
            hud_->showToast(QStringLiteral("存不下录音了，磁盘可能满了"),
                            {.autoHideAfter = DictationTimings::kSaveFailureToast});
            return;
        case ArchiveSaveFailure::writeFailed:
            setLastError(
                QStringLiteral("本机没把录音存下来。这段仍在内存里，建议现在就结束听写。"));
            hud_->showToast(QStringLiteral("录音没存下"),
                            {.autoHideAfter = DictationTimings::kSaveFailureToast});
            return;
    }
}

namespace {

struct LiveSave {
    std::optional<ArchiveSaveFailure> failure;
    std::optional<QString> setAside;
};

}  // namespace

// Keeps the live file up to date every minute while recording; the writes run off the
// main thread with the dictation's live-file token.
QCoro::Task<void> AppModel::liveSaver(QPointer<AppModel> self, std::weak_ptr<MicFanout> fanout,
                                      AudioArchive::LiveToken live, CancelToken token) {
    Scheduler& scheduler = self->ports_.scheduler;  // outlives the model
    // Shared: a write under way may outlive the model.
    const std::shared_ptr<AudioArchive> archive = self->archive_;
    while (!token.isCancelled()) {
        auto tick = scheduler.sleep(DictationTimings::kLiveSaveEvery, token);
        if (!co_await std::move(tick)) co_return;
        const std::shared_ptr<MicFanout> recording = fanout.lock();
        if (!self || token.isCancelled() || !recording) co_return;
        // The copy shares the recording's bytes; the write runs off the main thread. The token
        // keeps a write that lands after the dictation gave its live file up (stored,
        // cancelled) from bringing the file back.
        const QByteArray whole = recording->archiveSnapshot();
        if (whole.size() <= PcmFormat::kMinimumBytes) continue;
        std::function<LiveSave()> save = [archive, whole, live] {
            LiveSave result;
            result.failure = archive->saveLiveAttempt(whole, &result.setAside, live);
            return result;
        };
        auto saving = scheduler.offMain<LiveSave>(std::move(save));
        const LiveSave saved = co_await std::move(saving);
        if (!self) co_return;
        if (saved.setAside && self->corpus_->appendFailed(rawValue(Engine::cloud), *saved.setAside))
            self->refreshAfterHistoryWrite();
        if (saved.failure) {
            // Warned once, and only while the dictation still records; no further attempt.
            if (!token.isCancelled()) self->warnLiveSaveFailed(*saved.failure);
            co_return;
        }
    }
}

// Keeps the session's audio with a failed row; answers whether it was kept.
bool AppModel::archiveFailedSessionAudio(Engine engine) {
    // An on-device retry of a failed row: that row holds the audio already.
    if (session_->reuseArchivedRow && session_->reuseArchivedFile &&
        session_->reuseArchivedRow->audioFile == session_->reuseArchivedFile &&
        archive_->exists(session_->reuseArchivedFile)) {
        session_->reuseArchivedFile.reset();
        session_->reuseArchivedRow.reset();
        refreshAfterHistoryWrite();
        return true;
    }
    const std::optional<QString> reused = std::exchange(session_->reuseArchivedFile, std::nullopt);
    session_->reuseArchivedRow.reset();
    std::optional<QString> file;
    if (reused) {
        // Another row may still name this file: it is never deleted here.
        if (archive_->exists(reused) && corpus_->appendFailed(rawValue(engine), *reused))
            file = reused;
    } else {
        file =
            FailedAudio::keep(*archive_, *corpus_, session_->takeAudio(*archive_), rawValue(engine))
                .file;
    }
    if (!file) return false;
    refreshAfterHistoryWrite();
    logEvent("audio archived on failure file=%s", qUtf8Printable(*file));
    return true;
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
    const auto started =
        mic_->start(microphoneUID_.isEmpty() ? std::nullopt : std::optional(microphoneUID_));
    if (!started) {
        mic_->setOnPcm16({});
        if (generation == sessionGeneration_) {
            setLastError(started.error().message);
            resetListening(started.error().message);
        }
        co_return std::nullopt;
    }
    session_->fanout = fanout;
    const CancelToken saver;
    session_->liveSaver = saver;
    QCoro::Task<void> saving = liveSaver(self, fanout, live, saver);
    Q_UNUSED(saving);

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

QCoro::Task<std::optional<SttFailure>> AppModel::takeOnlinePath(std::shared_ptr<MicFanout> fanout,
                                                                quint64 generation,
                                                                CancelToken token) {
    QPointer<AppModel> self(this);
    session_->engine = Engine::cloud;
    hud_->setListenMode(QStringLiteral("在线"));
    hud_->refreshModeLabel();
    setStatus(QStringLiteral("正在听 · 在线"));

    QCoro::Task<std::optional<SttFailure>> grok = runCloud(fanout, generation, token);
    const std::optional<SttFailure> failure = co_await std::move(grok);
    if (!self || !failure) co_return std::nullopt;
    if (std::holds_alternative<TaskCancelled>(*failure)) co_return failure;
    if (session_->discardResult || token.isCancelled()) co_return TaskCancelled{};
    // A newer dictation owns the session: the error goes to the session task, which skips it.
    if (generation != sessionGeneration_) co_return failure;
    const DictationGate::CloudFailure kind = DictationGate::cloudFailure(*failure);
    if (kind == DictationGate::CloudFailure::transient && session_->fanout &&
        session_->fanout->archiveSnapshot().size() > PcmFormat::kMinimumBytes) {
        QCoro::Task<std::optional<SttFailure>> retried =
            retryOnce(*failure, session_->fanout, generation, token);
        co_return co_await std::move(retried);
    }
    if (DictationGate::isRecoverable(kind) && onDeviceAvailable()) {
        offerLocalFallbackChoice();
        co_return std::nullopt;
    }
    co_return failure;
}

QCoro::Task<std::optional<SttFailure>> AppModel::runCloud(std::shared_ptr<MicFanout> fanout,
                                                          quint64 generation, CancelToken token) {
    QPointer<AppModel> self(this);
    auto session = CloudSpeechSession::create(ports_.cloud, fanout);
    session_->cloudRecogniser = session;
    // Weak: the session holds the fan-out, which must not hold the session back.
    std::weak_ptr<CloudSpeechSession> weak = session;
    session_->setRecogniserHooks(weak);
    session_->stopHook = [self, stop = session_->stopHook] {
        stop();
        // The upload starts as soon as the recogniser stops.
        if (self) self->setHudText(QStringLiteral("正在转写…"));
    };
    if (session_->shouldStop) session_->stopHook();
    SecureInput* secure = &ports_.secureInput;  // outlives every dictation
    fanout->attachPcmLive([weak, secure](const QByteArray& pcm) {
        const auto s = weak.lock();
        if (!s) return;
        // Nothing typed into a shielded field leaves the process: the recogniser is dropped.
        if (secure->isSecureInputEnabled()) {
            s->requestCancel();
            return;
        }
        s->sendAudio(pcm);
    });

    QCoro::Task<CloudSpeechSession::Result> transcribe = session->transcribe({}, token);
    const CloudSpeechSession::Result result = co_await std::move(transcribe);
    std::optional<SttFailure> failure;
    if (!self) co_return std::nullopt;
    std::optional<QString> heard;
    if (result) {
        heard = *result;
    } else if (generation == sessionGeneration_ && session_->segmentIndex > 0 &&
               result.error() == SttFailure(CloudSttError::shortAudio())) {
        // Finished right after a cut: the segments carry the dictation, the last piece is empty.
        heard = QString();
    } else {
        failure = result.error();
    }
    if (heard && token.isCancelled()) failure = TaskCancelled{};
    if (!failure) {
        if (generation == sessionGeneration_) session_->wordTimes = session->lastWords();
        QCoro::Task<std::optional<QString>> joining = joinedSegments(*heard, generation, token);
        const std::optional<QString> text = co_await std::move(joining);
        if (!self) co_return std::nullopt;
        if (text) {
            QCoro::Task<void> committed = commit(*text, Engine::cloud, generation, std::nullopt);
            co_await std::move(committed);
            if (!self) co_return std::nullopt;
        } else {
            // The dictation ended while its segments were awaited: its result is dropped.
            failure = TaskCancelled{};
        }
    }
    if (session_->cloudRecogniser == session) {
        session_->cloudRecogniser.reset();
        session_->clearRecogniserHooks();
    }
    if (failure && std::holds_alternative<BlockedBySecureInput>(*failure)) {
        if (generation == sessionGeneration_) refuseSecureInput(QStringLiteral("before-upload"));
        co_return std::nullopt;
    }
    co_return failure;
}

// A failed upload: one retry of a transient failure with the whole dictation.
QCoro::Task<std::optional<SttFailure>> AppModel::retryOnce(SttFailure failure,
                                                           std::shared_ptr<MicFanout> fanout,
                                                           quint64 generation, CancelToken token) {
    QPointer<AppModel> self(this);
    const QByteArray whole = fanout->archiveSnapshot();
    // One retry, with the whole dictation in one request (segments included); never a second.
    flushSessionAudioToDisk();
    logEvent("cloud STT retry once after %s", qUtf8Printable(describe(failure)));
    auto retry = CloudSpeechSession::create(ports_.cloud);
    QCoro::Task<CloudSpeechSession::Result> uploading = retry->transcribeData(whole, token);
    const CloudSpeechSession::Result again = co_await std::move(uploading);
    if (!self) co_return std::nullopt;
    if (!again) {
        const SttFailure& second = again.error();
        if (std::holds_alternative<TaskCancelled>(second)) co_return second;
        if (std::holds_alternative<BlockedBySecureInput>(second)) {
            if (generation == sessionGeneration_)
                refuseSecureInput(QStringLiteral("before-upload-retry"));
            co_return std::nullopt;
        }
        if (session_->discardResult || token.isCancelled()) co_return TaskCancelled{};
        if (generation == sessionGeneration_ &&
            DictationGate::isRecoverable(DictationGate::cloudFailure(second)) &&
            onDeviceAvailable()) {
            offerLocalFallbackChoice();
            co_return std::nullopt;
        }
        co_return second;
    }
    if (token.isCancelled()) co_return TaskCancelled{};
    // The whole dictation's words would not match a joined text's; none are kept.
    if (generation == sessionGeneration_) session_->wordTimes.clear();
    QCoro::Task<void> committed = commit(*again, Engine::cloud, generation, std::nullopt);
    co_await std::move(committed);
    co_return std::nullopt;
}

}  // namespace orvel
