/*
 * Turns presses of the chosen Alt key into the start, end or abandonment of a dictation. Holding
 * records until release; a tap starts a recording that a second press and release ends. Key events
 * pass through the handle methods to begin() or finish(), and begin() checks permissions before
 * beginAfterInstall() builds a new session and launches its task. In the setup test the same
 * events only move the key indicators. Each start raises the session generation, which is how late
 * results of an earlier dictation are recognised.
 */
#include "AppModel.h"
#include "app/DictationTimings.h"
#include "support/Log.h"

// Alt-key gestures and the start of a dictation.

namespace orvel {

QString AppModel::hotkeyKeyName() const {
    return hotkeyChoice_ == HotkeyChoice::leftAlt ? QStringLiteral("左侧 Alt")
                                                  : QStringLiteral("右侧 Alt");
}

void AppModel::armHotkey() {
    setHotkeyArmed(hotkey_->start());
    // Only a status that is itself a gesture hint is replaced, so the outcome of a dictation is
    // not overwritten by re-arming.
    if (hotkeyArmed_ && (status_.startsWith(QStringLiteral("点一下")) ||
                         status_.startsWith(QStringLiteral("按住")))) {
        setStatus(QStringLiteral("热键已就绪：按住 ") + hotkeyKeyName() +
                  QStringLiteral(" 说话，或点一下开始"));
    }
}

void AppModel::setHotkey(HotkeyChoice choice) {
    setHotkeyChoice(choice);
    // setChoice also forgets a press of the previous key (holding, swallowUntilUp).
    hotkey_->setChoice(choice);
    // The stored values say Option although the interface says Alt; changing them would orphan
    // settings already written.
    writeSetting(SettingsKey::hotkey, choice == HotkeyChoice::leftAlt
                                          ? QStringLiteral("leftOption")
                                          : QStringLiteral("rightOption"));
    // A press of the previous key proves nothing about the new one, so the setup test starts over.
    setSetupHotkeySeen(false);
    setSetupHotkeyDown(false);
    armHotkey();
    setStatus(
        QStringLiteral("热键已就绪：") +
        (choice == HotkeyChoice::leftAlt
             ? QStringLiteral("按住左侧 Alt 说话，松开出字。点一下开始、再点一下或点对勾也可以。")
             : QStringLiteral(
                   "按住右侧 Alt 说话，松开出字。点一下开始、再点一下或点对勾也可以。")));
}

void AppModel::handleHotkeyDown() {
    if (isSetupHotkeyTest_) {
        begin();
        return;
    }
    if (session_->isFinishing) return;
    if (!isListening_) {
        begin();
        return;
    }
    const HotkeyMonitor::Edges edges = hotkey_->edges();
    // A press during a recording counts as the stop gesture only if the starting press was
    // released and the ignore period is over. It is just noted here and acted on at release, which
    // leaves handleChord time to withdraw it.
    if (edges.releasedAfterStart && ports_.scheduler.now() >= edges.ignoreUntil) {
        session_->pendingFinishOnUp = true;
    }
}

void AppModel::handleHotkeyUp() {
    if (isSetupHotkeyTest_) {
        finish();
        return;
    }
    if (session_->pendingFinishOnUp && isRecording()) {
        session_->pendingFinishOnUp = false;
        finish();
        return;
    }
    // Reached when no second press is pending. A press of at least kHoldSeconds was a hold and
    // ends with the key; a shorter one was a tap, and the recording goes on.
    const double duration = hotkey_->edges().lastPressDuration;
    if (isRecording() && duration >= DictationTimings::kHoldSeconds) {
        logEvent("gesture hold dur=%.3f", duration);
        finish();
    }
}

void AppModel::handleEscape() {
    // The toast comes first: while a cancel can still be undone, Escape undoes it rather than
    // cancelling anything.
    if (cancelToastVisible_) {
        undoCancel();
    } else if (isListening_) {
        cancel();
    }
}

void AppModel::handleChord() {
    // The press was part of a key combination (AltGr+key, Alt+Tab): not a dictation gesture.
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(false);
        return;
    }
    if (!isRecording()) return;
    if (session_->pendingFinishOnUp) {
        // A second press that turned into a chord leaves the running dictation alone.
        session_->pendingFinishOnUp = false;
        return;
    }
    // The starting press is long over, so this chord has nothing to do with the recording.
    if (hotkey_->edges().releasedAfterStart) return;
    // The press that started this dictation: drop it without a trace.
    logEvent("gesture chord: dictation dropped");
    // Raised before the tasks are cancelled, so their cancellation arrives as stale and
    // handleSessionError skips it.
    ++sessionGeneration_;
    markInsertsCancelled();
    session_->cancelTasks();
    mic_->stopEngine();
    mic_->setOnPcm16({});
    dropRecording();
    // Copied out because the session holding it is replaced next; the status line then returns to
    // what it said before the press.
    const QString before = session_->statusBefore;
    // Replaced in one step: nothing of the dropped dictation is left for a later one.
    session_ = std::make_unique<DictationSession>(ports_.scheduler);
    // Stays set until beginAfterInstall() puts a clean session in place.
    session_->discardResult = true;
    resetListening(before);
}

void AppModel::begin() {
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(true);
        setSetupHotkeySeen(true);
        return;
    }
    if (isListening_) return;
    // Read afresh at each start, so a permission granted or withdrawn since the last one counts.
    refreshPermissions();
    if (micAuthorized_ && accessibilityTrusted_ && postEventTrusted_ && hotkeyArmed_) {
        if (ports_.secureInput.isSecureInputEnabled()) {
            refuseSecureInput(QStringLiteral("begin"));
            return;
        }
        beginAfterInstall();
        return;
    }
    // Names only the first thing missing. With the microphone allowed but accessibility and the
    // hotkey both missing, the message speaks of accessibility. The two accessibility checks share
    // one label; the log line keeps them apart.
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

// Used both before a recording starts and after one has run, so it drops the recording, the
// pending audio and the partial text in either case. The place goes to the log only. A full reset
// is done only while listening; otherwise the status line is enough.
void AppModel::refuseSecureInput(const QString& place) {
    logEvent("refuse-secure-input at=%s", qUtf8Printable(place));
    dropRecording();
    pendingPcm_.reset();
    pendingPartial_.clear();
    const QString text = QStringLiteral("密码框不能听写。");
    setLastError(text);
    if (isListening_) {
        resetListening(text);
    } else {
        setStatus(text);
    }
    hud_->showToast(text, {.autoHideAfter = DictationTimings::kSecureInputToast});
}

void AppModel::beginAfterInstall() {
    if (isSetupHotkeyTest_) {
        setSetupHotkeyDown(true);
        setSetupHotkeySeen(true);
        return;
    }
    if (isListening_) return;
    // Raised before the secure input check, so even a refused start makes earlier results stale.
    ++sessionGeneration_;
    if (ports_.secureInput.isSecureInputEnabled()) {
        refuseSecureInput(QStringLiteral("begin"));
        return;
    }
    if (cancelToastVisible_) dismissCancelToast();
    updateOffer_->dictationBegan();
    // A fresh dictation: nothing of the one before carries over.
    session_ = std::make_unique<DictationSession>(ports_.scheduler);
    // Must be read before the listening status below replaces it.
    session_->statusBefore = status_;

    ports_.shell.dictationStarts();
    FrontAppTracker& tracker = ports_.tracker;
    // The target is fixed at once; its focused element is read meanwhile, off the main thread.
    QCoro::Task<void> capturing = tracker.captureSession();
    Q_UNUSED(capturing);
    tracker.isDictating = true;
    tracker.lostForeground = false;

    setLastError(std::nullopt);
    setPendingManualCopy(std::nullopt);
    pendingManualCopyBundle_.reset();
    stopPlayback();
    setPendingCanConfirm(false);
    setHudText(QString());

    // The per-dictation overlay actions are connected once at start-up; each operation checks
    // the phase it belongs to.
    session_->outputMode = outputMode_ == OutputMode::raw ? OutputMode::raw : OutputMode::organize;
    hud_->showListening(QStringLiteral("在线"), label(session_->outputMode));

    setIsListening(true);
    stageBoard_->stop();
    session_->listeningStartedAt = ports_.scheduler.now();
    hotkey_->markSessionStarted();

    // Long dictations: the first cut is 55 s away.
    scheduleSegmentCut();

    QPointer<AppModel> self(this);
    // Posted rather than called, so the windows are dealt with apart from the start itself; the
    // model may be gone by then.
    ports_.scheduler.post([self] {
        if (!self) return;
        self->ports_.tracker.parkOwnWindows();
        self->ports_.tracker.resignOwnWindows();
    });
    hotkey_->setConsumeEscape(true);
    setStatus(QStringLiteral("正在听，松开或再点一下转化"));
    if (interactionSounds_) ports_.sounds.play(Sounds::Sound::tink);

    // The session keeps a copy of the token the task gets, so cancelling through the session
    // reaches the task.
    CancelToken token;
    session_->task = token;
    // Comes last because the task runs at once up to its first wait and needs the session
    // complete. The generation is passed by value, to be compared with the current one when the
    // task ends.
    QCoro::Task<void> task = sessionTask(self, sessionGeneration_, token);
    Q_UNUSED(task);
}

}  // namespace orvel
