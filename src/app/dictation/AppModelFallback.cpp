/*
 * Carries a failed or cancelled dictation to its text by a second route. A recording the cloud
 * could not recognise is archived and its file name left in the session; the toast's action takes
 * that name, reloads the PCM and starts a task under a new generation. An undo instead tries the
 * cloud first and turns to the local engine only for a recoverable failure. Both routes meet in
 * the local transcription, which hands its text to commit. After a wait the model is tested before
 * it is used, and the generation decides whether the screen still belongs to this dictation.
 */
#include <QLocale>

#include "app/AppModel.h"
#include "app/dictation/DictationGate.h"
#include "app/dictation/DictationTimings.h"
#include "app/dictation/FailedAudio.h"
#include "audio/PcmFormat.h"
#include "stt/OfflineSpeech.h"
#include "support/Log.h"

// When the cloud cannot recognise a dictation, its audio is kept with a failed row and can be
// recognised on this computer instead; the same engine serves the undo of a cancelled
// dictation whose upload fails.

namespace orvel {

namespace {

QString describeLocal(const OnDeviceSpeechSession::Error& error) {
    if (const auto* engine = std::get_if<OrvelError>(&error)) return engine->errorDescription();
    if (std::holds_alternative<BlockedBySecureInput>(error))
        return describe(SttFailure(BlockedBySecureInput{}));
    // Whatever is neither an engine error nor secure input is worded as a cancelled task.
    return describe(SttFailure(TaskCancelled{}));
}

// The restored dictation is over: the tracker stops dictating and the own windows return.
void endTracking(AppModelPorts& ports) {
    // The same tracker and window steps as in resetListening, for the undo endings that do not go
    // through it.
    ports.tracker.isDictating = false;
    ports.tracker.unparkOwnWindows();
    if (ports.shell.isHidden()) ports.shell.unhideWithoutActivating();
}

// With saved true, "本机没有听写语言" becomes "本机没有听写语言 · 语音已存进历史"; with false it stays as it is.
QString withSaved(const QString& line, bool saved) {
    return saved ? line + QStringLiteral(" · 语音已存进历史") : line;
}

// A dictation that ends with nothing typed says why where the user looks: on the overlay.
void sayFailed(Overlay& hud, const QString& statusLine) {
    hud.showToast(DictationGate::toastLineOf(statusLine),
                  {.autoHideAfter = DictationTimings::kFailedDictationToast});
}

}  // namespace

// On-device recognition is possible here: an engine with an installed model.
bool AppModel::onDeviceAvailable() const {
    // The pointer may be null, so it is tested first; transcribeLocal dereferences it only after
    // this has returned true.
    return ports_.onDevice && ports_.onDevice->isAvailable();
}

// Keeps the cloud-failed recording with a failed row and offers on-device recognition.
void AppModel::offerLocalFallbackChoice() {
    // Capture is stopped and its callback emptied before the audio is taken, so that no further
    // chunk arrives for a recording already handed over.
    mic_->stopEngine();
    mic_->setOnPcm16({});
    const QByteArray pcm = session_->takeAudio(*archive_);
    // The result is read in order: nothing written, then written without a row, then both. Only
    // past the first two tests is kept.file relied upon.
    const FailedAudio::Kept kept =
        FailedAudio::keep(*archive_, *corpus_, pcm, rawValue(Engine::cloud));
    if (kept.notWritten) {
        // Nothing could be written: say so, plainly, by why and how long the dictation was.
        const double seconds = ports_.scheduler.now() - session_->listeningStartedAt;
        // distantPast marks a start that was never noted. Subtracting it gives a huge length,
        // which would pass for a long dictation, so it is tested by itself and counts as short.
        const bool short_ = session_->listeningStartedAt == HotkeyMonitor::distantPast ||
                            seconds < DictationTimings::kShortRecordingSeconds;
        QString toast = QStringLiteral("录音没存下");
        QString status = QStringLiteral("录音没存下");
        // Both must agree before the user is told the recording was too short: if the archive says
        // tooShort but the dictation lasted kShortRecordingSeconds or more, the general "录音没存下"
        // stays. A full disk changes the toast only, not the status.
        if (*kept.notWritten == ArchiveSaveFailure::tooShort && short_) {
            toast = QStringLiteral("录音太短，没存下");
            status = QStringLiteral("录音太短");
        } else if (*kept.notWritten == ArchiveSaveFailure::diskFull) {
            toast = QStringLiteral("存不下录音了，磁盘可能满了");
        }
        hud_->showToast(toast, {.autoHideAfter = DictationTimings::kSaveFailureToast});
        resetListening(status, {.keepToast = true, .failed = true});
        return;
    }
    // The audio is on disk but the history has no row for it, so no local recognition is offered.
    if (kept.rowFailed) {
        setLastError(QStringLiteral("录音已保留，但历史数据库写入失败"));
        sayFailed(*hud_, QStringLiteral("本机存档失败"));
        resetListening(QStringLiteral("本机存档失败"), {.keepToast = true, .failed = true});
        return;
    }
    refreshAfterHistoryWrite();
    // Set before the toast is shown, because its action reads it; resetListening below leaves it
    // in place.
    session_->pendingLocalFallbackFile = kept.file;
    QPointer<AppModel> self(this);
    hud_->showToast(QStringLiteral("云端不通，语音已存进历史"),
                    {.action = QStringLiteral("本机转写"),
                     .autoHideAfter = DictationTimings::kFallbackOfferToast,
                     .onAction = [self] {
                         if (self) self->runLocalFallback();
                     }});
    // Without keepToast the reset would hide the offer just shown.
    resetListening(QStringLiteral("云端不通 · 语音已存进历史"),
                   {.keepToast = true, .failed = true});
    logEvent("cloud failed; audio archived, offering local fallback file=%s",
             qUtf8Printable(*kept.file));
}

// The action of the fallback toast: recognises the offered recording on this computer.
void AppModel::runLocalFallback() {
    // Taking the name out also clears it, so a second click on the same offer finds nothing and
    // returns.
    const std::optional<QString> file =
        std::exchange(session_->pendingLocalFallbackFile, std::nullopt);
    if (!file) return;
    const std::optional<QByteArray> pcm = archive_->loadPcm16(*file);
    if (!pcm) {
        setStatus(QStringLiteral("录音读不回来"), true);
        sayFailed(*hud_, QStringLiteral("录音读不回来"));
        return;
    }
    // Looks for the failed row of this very file; a row with the same audio that did not fail is
    // passed over. It may stay empty, and then only the file is handed on.
    std::optional<Dictation> row;
    for (const Dictation& d : recents()) {
        if (d.audioFile == file && d.isFailed()) {
            row = d;
            break;
        }
    }
    session_->reuseArchivedRow = row;
    session_->reuseArchivedFile = file;
    // A dictation of its own: late completions of the failed one are stale from now on.
    const quint64 generation = ++sessionGeneration_;
    tasks_.add(localFallbackTask(QPointer<AppModel>(this), *pcm, generation));
}

// The model comes in as a QPointer parameter, which the coroutine keeps across the wait. No audio
// is passed to transcribeLocal, so commit uses the session's own.
QCoro::Task<void> AppModel::localFallbackTask(QPointer<AppModel> self, QByteArray pcm,
                                              quint64 generation) {
    QCoro::Task<std::optional<OnDeviceSpeechSession::Error>> local = self->transcribeLocal(
        OfflineSpeech::buffersFromPcm16(pcm, PcmFormat::kSampleRate), generation, std::nullopt);
    const std::optional<OnDeviceSpeechSession::Error> error = co_await std::move(local);
    // No error means more than success: a missing language and secure input have already been
    // reported by transcribeLocal and also come back empty.
    if (!self || !error) co_return;
    if (!self->isCurrent(generation, "local fallback error")) co_return;
    // Cleared so that a later dictation is not tied to this old file and row.
    self->session_->reuseArchivedFile.reset();
    self->session_->reuseArchivedRow.reset();
    self->setLastError(describeLocal(*error));
    sayFailed(*self->hud_, QStringLiteral("本机转写失败"));
    self->resetListening(QStringLiteral("本机转写失败"), {.keepToast = true, .failed = true});
}

// Recognises recorded buffers on this computer and commits the text as on-device; an error
// other than secure input comes back to the caller. `audio` given: that PCM is the
// dictation's (an undo); else the session's or the reused archive file.
QCoro::Task<std::optional<OnDeviceSpeechSession::Error>> AppModel::transcribeLocal(
    std::vector<Pcm16Buffer> buffers, quint64 generation, std::optional<QByteArray> audio) {
    QPointer<AppModel> self(this);
    // Recognition reads installed model files only: there is no permission to ask for.
    session_->engine = Engine::onDevice;
    hud_->showConverting(QStringLiteral("本机回退"), 25);
    setStatus(QStringLiteral("正在转化 · 本机回退"));

    const std::optional<QString> locale =
        onDeviceAvailable()
            ? OnDeviceSpeechSession::pickInstalledLocale(*ports_.onDevice, QLocale().bcp47Name())
            : std::nullopt;
    // Empty for two reasons, told apart below: no usable engine, or an engine without a suitable
    // language. The audio is archived before either message, since the status line says whether
    // that worked.
    if (!locale) {
        const bool saved = archiveFailedSessionAudio(Engine::onDevice);
        if (!onDeviceAvailable()) {
            hud_->showToast(saved ? QStringLiteral("这台系统不能本机转写，语音已存进历史")
                                  : QStringLiteral("这台系统不能本机转写"),
                            {.autoHideAfter = DictationTimings::kCloudFailureToast});
            resetListening(withSaved(QStringLiteral("这台系统不能本机转写"), saved),
                           {.keepToast = true, .failed = true});
        } else {
            hud_->showToast(QStringLiteral("识别没成功。本机没有听写语言，可到系统设置下载"),
                            {.autoHideAfter = DictationTimings::kNoLanguageToast});
            resetListening(withSaved(QStringLiteral("本机没有听写语言"), saved),
                           {.keepToast = true, .failed = true});
        }
        co_return std::nullopt;
    }

    // This coroutine owns the recogniser for the length of the wait; the session's hooks get only
    // a weak reference and do not prolong its life.
    auto session = std::make_shared<OnDeviceSpeechSession>(*locale, *ports_.onDevice,
                                                           ports_.secureInput, ports_.scheduler);
    session_->setRecogniserHooks(std::weak_ptr<OnDeviceSpeechSession>(session));
    Scheduler* scheduler = &ports_.scheduler;  // outlives the model
    // Partial texts go through the scheduler, and the model is tested when the posted call runs,
    // not when it is queued.
    OnDeviceSpeechSession::PartialCallback partial = [self, scheduler](const QString& text) {
        scheduler->post([self, text] {
            if (self) self->setHudText(text);
        });
    };
    QCoro::Task<OnDeviceSpeechSession::Outcome> recognising =
        session->transcribeRecorded(std::move(buffers), std::move(partial));
    const OnDeviceSpeechSession::Outcome outcome = co_await std::move(recognising);
    if (!self) co_return std::nullopt;
    std::optional<OnDeviceSpeechSession::Error> error;
    if (outcome) {
        QCoro::Task<void> committed =
            self->commit(*outcome, Engine::onDevice, generation, std::move(audio));
        co_await std::move(committed);
        if (!self) co_return std::nullopt;
    } else {
        error = outcome.error();
    }
    // Commit may have waited long enough for a newer dictation to begin; its hooks must not be
    // cleared by this one.
    if (generation == sessionGeneration_) {
        session_->clearRecogniserHooks();
    }
    if (error && std::holds_alternative<BlockedBySecureInput>(*error)) {
        if (generation == sessionGeneration_) refuseSecureInput(QStringLiteral("before-apple"));
        co_return std::nullopt;
    }
    co_return error;
}

QCoro::Task<void> AppModel::undoTask(QPointer<AppModel> self, std::optional<QByteArray> pcm,
                                     QString partial, Engine engine, quint64 generation) {
    self->ports_.tracker.isDictating = true;
    self->ports_.tracker.lostForeground = false;
    // A discard flag left standing would make commit end as cancelled instead of storing and
    // typing the text.
    self->session_->discardResult = false;
    // Strictly more than the minimum: exactly kMinimumBytes is treated as no audio, and the
    // partial text is used without an upload.
    const bool hasAudio = pcm && pcm->size() > PcmFormat::kMinimumBytes;
    QString text = partial;
    if (engine == Engine::cloud && hasAudio) {
        self->hud_->showConverting(QStringLiteral("转化中"), 25);
        auto session = CloudSpeechSession::create(self->ports_.cloud);
        QCoro::Task<CloudSpeechSession::Result> transcribe = session->transcribeData(*pcm);
        const CloudSpeechSession::Result result = co_await std::move(transcribe);
        if (!self) co_return;
        if (!result) {
            const SttFailure& failure = result.error();
            const DictationGate::CloudFailure kind = DictationGate::cloudFailure(failure);
            // Asked once, ahead of the branches: a stale undo still archives its audio below but
            // leaves the screen alone.
            const bool current = self->isCurrent(generation, "undo error");
            if (current && DictationGate::isRecoverable(kind) && self->onDeviceAvailable()) {
                logEvent("undo cloud STT unreachable; falling back to on-device Speech");
                // Held as the session's audio, so that an on-device failure keeps it too.
                self->session_->keptPcm = *pcm;
                QCoro::Task<std::optional<OnDeviceSpeechSession::Error>> local =
                    self->transcribeLocal(
                        OfflineSpeech::buffersFromPcm16(*pcm, PcmFormat::kSampleRate), generation,
                        *pcm);
                const std::optional<OnDeviceSpeechSession::Error> error = co_await std::move(local);
                if (!self || !error || !self->isCurrent(generation, "undo local error")) co_return;
                self->archiveFailedSessionAudio(Engine::onDevice);
                self->setLastError(describeLocal(*error));
                self->setStatus(QStringLiteral("撤销失败"));
                self->hud_->hidePill();
                sayFailed(*self->hud_, QStringLiteral("撤销失败"));
                endTracking(self->ports_);
                co_return;
            }
            // The cancelled dictation's audio is kept in the history either way.
            if (FailedAudio::keep(*self->archive_, *self->corpus_, *pcm, rawValue(engine)).file)
                self->refreshAfterHistoryWrite();
            if (!current) co_return;
            if (std::holds_alternative<BlockedBySecureInput>(failure)) {
                self->refuseSecureInput(QStringLiteral("undo-upload"));
                co_return;
            }
            self->setLastError(describe(failure));
            self->setStatus(QStringLiteral("撤销失败"));
            self->hud_->hidePill();
            self->hud_->hideToast();
            if (DictationGate::isRecoverable(kind)) {
                self->hud_->showToast(DictationGate::cloudToastLine(failure, false),
                                      {.autoHideAfter = DictationTimings::kCloudFailureToast});
            } else {
                self->hud_->showToast(DictationGate::sessionFailureToastLine(failure, false),
                                      {.autoHideAfter = DictationTimings::kCloudFailureToast});
            }
            endTracking(self->ports_);
            co_return;
        }
        // The cloud's answer replaces the partial text even when empty, so an empty answer ends as
        // "没有可撤销的内容".
        text = result->trimmed();
    }
    if (!text.trimmed().isEmpty()) {
        // A missing PCM is passed as an empty array, not as nullopt, so commit never takes the
        // session's recording for this dictation's.
        QCoro::Task<void> committed =
            self->commit(text, engine, generation, pcm.value_or(QByteArray()));
        co_await std::move(committed);
        co_return;
    }
    if (!self->isCurrent(generation, "undo")) co_return;
    self->setStatus(QStringLiteral("没有可撤销的内容"));
    endTracking(self->ports_);
}

}  // namespace orvel
