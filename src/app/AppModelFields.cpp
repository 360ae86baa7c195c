#include "app/AppModel.h"

// The setters of the published fields: each writes its field and signals a change.

namespace orvel {

void AppModel::setSettingsDeepLink(std::optional<SettingsDeepLink> value) {
    assign(settingsDeepLink_, std::move(value), &AppModel::settingsDeepLinkChanged);
}

void AppModel::setWantsDictionary(bool value) {
    assign(wantsDictionary_, value, &AppModel::wantsDictionaryChanged);
}

void AppModel::setRequestSheetOpen(bool value) {
    assign(requestSheetOpen_, value, &AppModel::requestSheetOpenChanged);
}

void AppModel::setCorrectionDraft(std::optional<CorrectionDraft> value) {
    assign(correctionDraft_, std::move(value), &AppModel::correctionDraftChanged);
}

void AppModel::setIsListening(bool value) {
    assign(isListening_, value, &AppModel::isListeningChanged);
}

void AppModel::setHudText(QString value) {
    assign(hudText_, std::move(value), &AppModel::hudTextChanged);
}

// Every outcome is published, the same text again too: the status line shows a repeated
// outcome (a second refused click) again after the first one faded.
void AppModel::setStatus(QString value) {
    status_ = std::move(value);
    emit statusChanged();
}

void AppModel::setLastError(std::optional<QString> value) {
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

void AppModel::setSetupHotkeySeen(bool value) {
    assign(setupHotkeySeen_, value, &AppModel::setupHotkeySeenChanged);
}

void AppModel::setRecents(QList<Dictation> value) {
    assign(recents_, std::move(value), &AppModel::recentsChanged);
}

void AppModel::setHistoryRows(QList<Dictation> value) {
    assign(historyRows_, std::move(value), &AppModel::historyRowsChanged);
}

void AppModel::setHistoryHasMore(bool value) {
    assign(historyHasMore_, value, &AppModel::historyHasMoreChanged);
}

void AppModel::setRequestPhase(AppModel::RequestPhase value) {
    assign(requestPhase_, value, &AppModel::requestPhaseChanged);
}

void AppModel::setRequestText(QString value) {
    assign(requestText_, std::move(value), &AppModel::requestTextChanged);
}

void AppModel::setRequestError(std::optional<QString> value) {
    assign(requestError_, std::move(value), &AppModel::requestErrorChanged);
}

void AppModel::setMyRequests(QList<UserRequest> value) {
    assign(myRequests_, std::move(value), &AppModel::myRequestsChanged);
}

void AppModel::setResendingRequestId(std::optional<qint64> value) {
    assign(resendingRequestId_, value, &AppModel::resendingRequestIdChanged);
}

void AppModel::setReviews(AppModel::ReviewById value) {
    assign(reviews_, std::move(value), &AppModel::reviewsChanged);
}

void AppModel::setReports(AppModel::ReportById value) {
    assign(reports_, std::move(value), &AppModel::reportsChanged);
}

void AppModel::setUsage(UsageStats value) {
    assign(usage_, std::move(value), &AppModel::usageChanged);
}

void AppModel::setAliasList(QList<TermAlias> value) {
    assign(aliasList_, std::move(value), &AppModel::aliasListChanged);
}

}  // namespace orvel
