#include "AppModel.h"

// Operations the dashboard and the tray popup call to move between screens: the first-run
// setup's completion, the correction of a dictation and the request sheet.

namespace orvel {

void AppModel::completeSetup() {
    refreshPermissions();
    if (accessibilityTrusted_ && postEventTrusted_ && micAuthorized_ && setupHotkeySeen_) {
        writeSetting(SettingsKey::setupCompleted, true);
        setSetupCompleted(true);
        return;
    }
    setStatus(QStringLiteral("请先完成权限、麦克风和快捷键测试"));
}

void AppModel::beginCorrection(const Dictation& item) {
    const auto review = reviews_.constFind(item.id);
    const QString original = review != reviews_.constEnd() ? review->originalText : item.text;
    setCorrectionDraft(CorrectionDraft{item, original});
}

void AppModel::beginCorrectionForLatest() {
    if (recents_.isEmpty()) return;
    beginCorrection(recents_.first());
}

void AppModel::openRequestSheet() {
    setRequestSheetOpen(true);
    setRequestPhase(RequestPhase::idle);
    setRequestText(QString());
    setRequestError(std::nullopt);
    setMyRequests(feedback_->allRequests(50));
}

}  // namespace orvel
