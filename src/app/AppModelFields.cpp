/*
 * Publishes the model's observable state, one setter for each field. Most setters hand assign the
 * field, the new value and the signal to emit. Status and last error write and emit by hand,
 * because for them a repeated value is still news.
 */
#include "app/AppModel.h"
#include "app/dictation/Overlay.h"

// The setters of the published fields: each writes its field and signals a change.

namespace orvel {

void AppModel::setSettingsDeepLink(std::optional<SettingsDeepLink> value) {
    assign(settingsDeepLink_, std::move(value), &AppModel::settingsDeepLinkChanged);
}

// Sets the target and hides the pill, but does not bring the window forward; begin() does that
// itself when it blocks a start.
void AppModel::openPermissionsSettings() {
    setSettingsDeepLink(SettingsDeepLink::permissions);
    hud_->hidePill();
}

void AppModel::setWantsDictionary(bool value) {
    assign(wantsDictionary_, value, &AppModel::wantsDictionaryChanged);
}

void AppModel::setCorrectionDraft(std::optional<CorrectionDraft> value) {
    assign(correctionDraft_, std::move(value), &AppModel::correctionDraftChanged);
}

// Stays true while converting: finish() does not clear it, and the watchdog checks it.
void AppModel::setIsListening(bool value) {
    assign(isListening_, value, &AppModel::isListeningChanged);
}

void AppModel::setHudText(QString value) {
    assign(hudText_, std::move(value), &AppModel::hudTextChanged);
}

// Every outcome is published, the same text again too: the status line shows a repeated
// outcome (a second refused click) again after the first one faded.
void AppModel::setStatus(QString value, bool failure) {
    // Text and failure flag are both written before the signal, so a slot reads a matching pair.
    status_ = std::move(value);
    statusIsFailure_ = failure;
    emit statusChanged();
}

void AppModel::dismissStatus() {
    setStatus(QString());
}

void AppModel::setLastError(std::optional<QString> value) {
    // Clearing an already clear error is silent, while setting one signals even if the text is the
    // same.
    if (!value && !lastError_) return;
    lastError_ = std::move(value);
    emit lastErrorChanged();
}

void AppModel::clearLastError() {
    setLastError(std::nullopt);
}

void AppModel::setPendingManualCopy(std::optional<QString> value) {
    assign(pendingManualCopy_, std::move(value), &AppModel::pendingManualCopyChanged);
}

void AppModel::setPendingCanConfirm(bool value) {
    assign(pendingCanConfirm_, value, &AppModel::pendingCanConfirmChanged);
}

void AppModel::setMicAuthorized(bool value) {
    assign(micAuthorized_, value, &AppModel::micAuthorizedChanged);
}

void AppModel::setAccessibilityTrusted(bool value) {
    assign(accessibilityTrusted_, value, &AppModel::accessibilityTrustedChanged);
}

void AppModel::setPostEventTrusted(bool value) {
    assign(postEventTrusted_, value, &AppModel::postEventTrustedChanged);
}

void AppModel::setSetupHotkeyDown(bool value) {
    assign(setupHotkeyDown_, value, &AppModel::setupHotkeyDownChanged);
}

// Unlike the down flag, this one survives the key's release: finish() clears only the other, and
// setHotkey() resets both.
void AppModel::setSetupHotkeySeen(bool value) {
    assign(setupHotkeySeen_, value, &AppModel::setupHotkeySeenChanged);
}

void AppModel::setReviews(AppModel::ReviewById value) {
    assign(reviews_, std::move(value), &AppModel::reviewsChanged);
}

void AppModel::setUsage(UsageStats value) {
    assign(usage_, std::move(value), &AppModel::usageChanged);
}

void AppModel::setAliasList(QList<TermAlias> value) {
    assign(aliasList_, std::move(value), &AppModel::aliasListChanged);
}

}  // namespace orvel
