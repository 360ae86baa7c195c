#include "app/AppModel.h"
#include "app/dictation/DictationTimings.h"
#include "support/Log.h"

// The hot-key gestures of a dictation: the press that starts it, the release that ends it, escape
// and the chord that drops it, and the overlay's switch of the dictation's output mode.

namespace orvel {

void AppModel::armHotkey() {
    if (quitting_) return;
    assign(hotkeyArmed_, hotkey_->start(), &AppModel::hotkeyArmedChanged);
    if (hotkeyArmed_ && (status_.startsWith(QStringLiteral("点一下")) ||
                         status_.startsWith(QStringLiteral("按住")))) {
        setStatus(QStringLiteral("热键已就绪：按住 ") + HotkeyChoices::displayName(hotkeyChoice_) +
                  QStringLiteral(" 说话，或点一下开始"));
    }
}

void AppModel::setHotkey(HotkeyChoice choice) {
    setHotkeyChoice(choice);
    // setChoice also forgets a press of the previous key (holding, swallowUntilUp).
    hotkey_->setChoice(choice);
    writeSetting(SettingsKey::hotkey, HotkeyChoices::rawValue(choice));
    setSetupHotkeySeen(false);
    setSetupHotkeyDown(false);
    armHotkey();
    setStatus(QStringLiteral("热键已就绪：按住") + HotkeyChoices::displayName(choice) +
              QStringLiteral(" 说话，松开出字。点一下开始、再点一下或点对勾也可以。"));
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
    const double duration = hotkey_->edges().lastPressDuration;
    if (isRecording() && duration >= DictationTimings::kHoldSeconds) {
        logEvent("gesture hold dur=%.3f", duration);
        finish();
    }
}

void AppModel::handleEscape() {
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
    if (pressCheck_.isPending()) {
        // The press is part of a chord before its dictation started: it starts none.
        logEvent("gesture chord: press dropped before its start");
        pressCheck_.forget();
        return;
    }
    if (!isRecording()) return;
    if (session_->pendingFinishOnUp) {
        // A second press that turned into a chord leaves the running dictation alone.
        session_->pendingFinishOnUp = false;
        return;
    }
    if (hotkey_->edges().releasedAfterStart) return;
    // The press that started this dictation: drop it without a trace.
    logEvent("gesture chord: dictation dropped");
    ++sessionGeneration_;
    markInsertsCancelled();
    session_->cancelTasks();
    mic_->stopEngine();
    mic_->setOnPcm16({});
    dropRecording();
    const QString before = session_->statusBefore;
    // Replaced in one step: nothing of the dropped dictation is left for a later one.
    session_ = std::make_unique<DictationSession>(ports_.scheduler);
    session_->discardResult = true;
    resetListening(before);
}

void AppModel::cycleSessionOutputMode() {
    if (!isRecording()) return;
    session_->outputMode =
        session_->outputMode == OutputMode::raw ? OutputMode::organize : OutputMode::raw;
    hud_->setOutputModeLabel(label(session_->outputMode));
    hud_->refreshModeLabel();
    setStatus(QStringLiteral("正在听 · 本次") + label(session_->outputMode));
    logEvent("output mode session=%s", qUtf8Printable(rawValue(session_->outputMode)));
}

}  // namespace orvel
