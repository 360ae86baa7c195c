#include "AppModel.h"
#include "app/DictationGate.h"
#include "app/PersistedInjection.h"
#include "audio/PcmFormat.h"
#include "support/Log.h"

// The seam between the front half of a dictation (gestures, begin, finish, cancel) and its
// back half: recording into the cloud recogniser, and the result stored before it is typed.
// Both run here in their plainest form; output-mode routing, polishing, segments, the
// on-device fallback and the insertion outcome plug in at runSession() and commit().

namespace orvel {

bool AppModel::isCurrent(quint64 generation, const char* what) const {
    if (generation == sessionGeneration_) return true;
    logEvent("skip stale %s generation=%llu current=%llu", what,
             static_cast<unsigned long long>(generation),
             static_cast<unsigned long long>(sessionGeneration_));
    return false;
}

QByteArray AppModel::takeSessionPcm() {
    if (!pendingSessionPcm_.isEmpty()) return std::exchange(pendingSessionPcm_, {});
    if (sessionFanout_) return sessionFanout_->takeArchive();
    return {};
}

void AppModel::flushSessionAudioToDisk() {
    if (!sessionFanout_) return;
    std::optional<QString> setAside;
    const auto failure = archive_->saveLiveAttempt(sessionFanout_->archiveSnapshot(), &setAside);
    if (setAside) corpus_->appendFailed(QStringLiteral("grok"), *setAside);
    if (failure) warnLiveSaveFailed(*failure);
}

void AppModel::warnLiveSaveFailed(ArchiveSaveFailure kind) {
    if (liveSaveWarned_) return;
    liveSaveWarned_ = true;
    logEvent("live save failed mid-session kind=%s", caseName(kind));
    switch (kind) {
        case ArchiveSaveFailure::tooShort:
            return;
        case ArchiveSaveFailure::diskFull:
            setLastError(QStringLiteral(
                "本机存不下录音了（磁盘可能满了）。这段仍在内存里，建议现在就结束听写。"));
            hud_->showToast(QStringLiteral("存不下录音了，磁盘可能满了"), {}, false, 8.0, {});
            return;
        case ArchiveSaveFailure::writeFailed:
            setLastError(
                QStringLiteral("本机没把录音存下来。这段仍在内存里，建议现在就结束听写。"));
            hud_->showToast(QStringLiteral("录音没存下"), {}, false, 8.0, {});
            return;
    }
}

QCoro::Task<void> AppModel::liveSaver(QPointer<AppModel> self, CancelToken token) {
    Scheduler& scheduler = self->ports_.scheduler;  // outlives the model
    while (!token.isCancelled()) {
        auto tick = scheduler.sleep(std::chrono::seconds(60), token);
        if (!co_await std::move(tick)) co_return;
        if (!self || token.isCancelled() || !self->sessionFanout_) co_return;
        const QByteArray whole = self->sessionFanout_->archiveSnapshot();
        if (whole.size() <= PcmFormat::kMinimumBytes) continue;
        std::optional<QString> setAside;
        const auto failure = self->archive_->saveLiveAttempt(whole, &setAside);
        if (setAside && self->corpus_->appendFailed(QStringLiteral("grok"), *setAside)) {
            self->refreshAfterHistoryWrite();
        }
        if (failure) {
            // Warned once; no further attempt in this dictation.
            self->warnLiveSaveFailed(*failure);
            co_return;
        }
    }
}

bool AppModel::archiveFailedSessionAudio(const QString& engine) {
    const QByteArray pcm = takeSessionPcm();
    reuseArchivedFile_.reset();
    reuseArchivedRow_.reset();
    const bool kept = keepFailed(*archive_, *corpus_, pcm, engine);
    if (kept) refreshAfterHistoryWrite();
    return kept;
}

QCoro::Task<std::optional<SttFailure>> AppModel::runSession(quint64 generation, CancelToken token) {
    QPointer<AppModel> self(this);
    auto fanout = std::make_shared<MicFanout>();
    Overlay* hud = hud_.get();  // stopped with the microphone before the model goes
    fanout->setOnPulse([hud](const QByteArray& pcm) { hud->pulse(pcm); });
    auto session = CloudSpeechSession::create(ports_.cloud, fanout);
    sessionFanout_ = fanout;
    grok_ = session;
    listenEngine_ = QStringLiteral("grok");
    // Weak: the session holds the fan-out, which must not hold the session back.
    std::weak_ptr<CloudSpeechSession> live = session;
    fanout->attachPcmLive([live](const QByteArray& pcm) {
        if (auto s = live.lock()) s->sendAudio(pcm);
    });

    if (const std::optional<QString> leftOver = archive_->beginLive()) {
        // A live file of an earlier dictation: keep it in the history before recording.
        if (corpus_->appendFailed(QStringLiteral("grok"), *leftOver)) refreshAfterHistoryWrite();
    }
    mic_->setOnPcm16([fanout](const QByteArray& chunk) { fanout->ingestPcm(chunk); });
    const auto started =
        mic_->start(microphoneUID_.isEmpty() ? std::nullopt : std::optional(microphoneUID_));
    if (!started) {
        mic_->setOnPcm16({});
        session->requestCancel();
        if (generation == sessionGeneration_) {
            setLastError(started.error().message);
            resetListening(started.error().message, true, false, false);
        }
        co_return std::nullopt;
    }
    if (sessionShouldStop_) session->requestStop();
    const CancelToken saver;
    liveSaverTask_ = saver;
    QCoro::Task<void> saving = liveSaver(self, saver);
    Q_UNUSED(saving);

    const quint64 cancelHook = token.onCancel([session] { session->requestCancel(); });
    QCoro::Task<CloudSpeechSession::Result> transcribe = session->transcribe({});
    const CloudSpeechSession::Result result = co_await std::move(transcribe);
    token.removeOnCancel(cancelHook);
    saver.cancel();
    if (!self) co_return std::nullopt;
    if (generation == sessionGeneration_) liveSaverTask_.reset();
    if (!result) {
        QCoro::Task<std::optional<SttFailure>> retried =
            retryOnce(result.error(), fanout, generation, token);
        co_return co_await std::move(retried);
    }
    if (token.isCancelled()) co_return TaskCancelled{};
    if (generation == sessionGeneration_) pendingWordTimes_ = session->lastWords();
    QCoro::Task<void> committed = commit(*result, QStringLiteral("grok"), generation, std::nullopt);
    co_await std::move(committed);
    co_return std::nullopt;
}

QCoro::Task<std::optional<SttFailure>> AppModel::retryOnce(SttFailure failure,
                                                           std::shared_ptr<MicFanout> fanout,
                                                           quint64 generation, CancelToken token) {
    QPointer<AppModel> self(this);
    if (std::holds_alternative<TaskCancelled>(failure) ||
        std::holds_alternative<BlockedBySecureInput>(failure)) {
        co_return failure;
    }
    if (discardResult_ || token.isCancelled()) co_return TaskCancelled{};
    const QByteArray whole = fanout->archiveSnapshot();
    if (DictationGate::cloudFailure(failure) != DictationGate::CloudFailure::transient ||
        whole.size() <= PcmFormat::kMinimumBytes) {
        co_return failure;
    }
    // One retry, with the whole dictation in one request; never a second.
    if (generation == sessionGeneration_) flushSessionAudioToDisk();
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
        if (discardResult_ || token.isCancelled()) co_return TaskCancelled{};
        co_return second;
    }
    if (token.isCancelled()) co_return TaskCancelled{};
    QCoro::Task<void> committed = commit(*again, QStringLiteral("grok"), generation, std::nullopt);
    co_await std::move(committed);
    co_return std::nullopt;
}

QCoro::Task<void> AppModel::undoTask(QPointer<AppModel> self, std::optional<QByteArray> pcm,
                                     QString partial, QString engine, quint64 generation) {
    self->ports_.tracker.isDictating = true;
    self->ports_.tracker.lostForeground = false;
    self->discardResult_ = false;
    const bool upload =
        engine == QLatin1String("grok") && pcm && pcm->size() > PcmFormat::kMinimumBytes;
    QString text = partial;
    if (upload) {
        self->hud_->showConverting(QStringLiteral("转化中"), 25);
        auto session = CloudSpeechSession::create(self->ports_.cloud);
        QCoro::Task<CloudSpeechSession::Result> transcribe = session->transcribeData(*pcm);
        const CloudSpeechSession::Result result = co_await std::move(transcribe);
        if (!self) co_return;
        if (!result) {
            const SttFailure& failure = result.error();
            // The cancelled dictation's audio is kept in the history either way.
            const bool kept = keepFailed(*self->archive_, *self->corpus_, *pcm, engine);
            if (kept) self->refreshAfterHistoryWrite();
            if (!self->isCurrent(generation, "undo error")) co_return;
            if (std::holds_alternative<BlockedBySecureInput>(failure)) {
                self->refuseSecureInput(QStringLiteral("undo-upload"));
                co_return;
            }
            self->setLastError(describe(failure));
            self->setStatus(QStringLiteral("撤销失败"));
            self->hud_->hidePill();
            self->hud_->hideToast();
            if (DictationGate::isRecoverable(DictationGate::cloudFailure(failure))) {
                self->hud_->showToast(DictationGate::cloudToastLine(failure, false), {}, false, 5.0,
                                      {});
            }
            self->ports_.tracker.isDictating = false;
            self->ports_.tracker.unparkOwnWindows();
            if (self->ports_.shell.isHidden()) self->ports_.shell.unhideWithoutActivating();
            co_return;
        }
        text = result->trimmed();
    }
    if (!text.trimmed().isEmpty()) {
        QCoro::Task<void> committed =
            self->commit(text, engine, generation, pcm.value_or(QByteArray()));
        co_await std::move(committed);
        co_return;
    }
    if (!self->isCurrent(generation, "undo")) co_return;
    self->setStatus(QStringLiteral("没有可撤销的内容"));
    self->ports_.tracker.isDictating = false;
    self->ports_.tracker.unparkOwnWindows();
    if (self->ports_.shell.isHidden()) self->ports_.shell.unhideWithoutActivating();
}

}  // namespace orvel
