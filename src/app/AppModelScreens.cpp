#include "app/AppModel.h"

// Operations the dashboard and the tray popup call to move between screens: the first-run
// setup's completion, the correction of a dictation and the request sheet.

namespace orvel {

void AppModel::completeSetup() {
    refreshPermissions();
    // Done once for good: the hot-key test's press is seen only in the session that ran it, so
    // a later visit to the settings must not ask for the setup again.
    if (setupCompleted_) return;
    if (accessibilityTrusted_ && postEventTrusted_ && micAuthorized_ && setupHotkeySeen_) {
        writeSetting(SettingsKey::setupCompleted, true);
        setSetupCompleted(true);
        return;
    }
    setStatus(QStringLiteral("请先完成权限、麦克风和快捷键测试"));
}

void AppModel::makePermissionSetup() {
    PermissionSetup::Callbacks callbacks{
        .publish =
            [this](const PermissionSetup::Grants& grants) {
                setMicAuthorized(grants.mic);
                setAccessibilityTrusted(grants.accessibility);
                setPostEventTrusted(grants.postEvents);
            },
        .armHotkey =
            [this] {
                if (!hotkeyArmed_ && !isListening_) armHotkey();
            },
        .status = [this] { return status_; },
        .lastError = [this] { return lastError_; },
        .setStatus = [this](QString text) { setStatus(std::move(text)); },
        .setLastError = [this](std::optional<QString> text) { setLastError(std::move(text)); },
    };
    permissionSetup_ = std::make_unique<PermissionSetup>(
        PermissionSetup::Ports{ports_.scheduler, ports_.permissions, ports_.audioDevices,
                               ports_.systemSettings, ports_.relauncher},
        std::move(callbacks));
}

void AppModel::beginSetupHotkeyTest() {
    setSetupHotkeySeen(false);
    setSetupHotkeyDown(false);
    isSetupHotkeyTest_ = true;
    armHotkey();
}

void AppModel::endSetupHotkeyTest() {
    isSetupHotkeyTest_ = false;
    setSetupHotkeyDown(false);
}

void AppModel::beginCorrection(const Dictation& item) {
    const auto review = reviews_.constFind(item.id);
    const QString original = review != reviews_.constEnd() ? review->originalText : item.text;
    setCorrectionDraft(CorrectionDraft{item, original});
}

void AppModel::beginCorrectionForLatest() {
    if (recents().isEmpty()) return;
    beginCorrection(recents().first());
}

}  // namespace orvel
