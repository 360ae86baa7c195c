#include "app/AppModel.h"
#include "store/AccountIdentity.h"
#include "support/Log.h"

// The settings-backed fields: read once at start-up, written back by their setters.

namespace orvel {

void AppModel::readSettings() {
    SettingsBackend& s = ports_.settings;
    hotkeyChoice_ = HotkeyChoices::fromRaw(s.stringValue(SettingsKey::hotkey).value_or(QString()))
                        .value_or(HotkeyChoices::defaultChoice);
    microphoneUID_ = s.stringValue(SettingsKey::microphoneUID).value_or(QString());
    // Only a stored Boolean counts; any other value reads as absent.
    interactionSounds_ = s.boolValue(SettingsKey::interactionSounds).value_or(true);
    appearanceMode_ = s.stringValue(SettingsKey::appearance).value_or(QStringLiteral("system"));
    autoClearDays_ = int(s.integerValue(SettingsKey::autoClearDays).value_or(0));
    launchAtLogin_ = s.boolValue(SettingsKey::launchAtLogin).value_or(false);
    showInDock_ = s.boolValue(SettingsKey::showInDock).value_or(true);
    outputMode_ = s.stringValue(SettingsKey::outputMode) == QLatin1String("raw")
                      ? OutputMode::raw
                      : OutputMode::organize;
    setupCompleted_ = s.boolValue(SettingsKey::setupCompleted).value_or(false);
}

void AppModel::writeSetting(const QString& key, const QVariant& value) {
    ports_.settings.setValue(key, value);
}

void AppModel::setHotkeyChoice(HotkeyChoice value) {
    // No observer: setHotkey() writes the setting.
    assign(hotkeyChoice_, value, &AppModel::hotkeyChoiceChanged);
}

void AppModel::setMicrophoneUID(QString value) {
    writeSetting(SettingsKey::microphoneUID, value);
    assign(microphoneUID_, std::move(value), &AppModel::microphoneUIDChanged);
}

void AppModel::setInteractionSounds(bool value) {
    writeSetting(SettingsKey::interactionSounds, value);
    assign(interactionSounds_, value, &AppModel::interactionSoundsChanged);
}

void AppModel::setAppearanceMode(QString value) {
    writeSetting(SettingsKey::appearance, value);
    ports_.shell.applyAppearance(value);
    assign(appearanceMode_, std::move(value), &AppModel::appearanceModeChanged);
}

void AppModel::setLaunchAtLogin(bool value) {
    // No observer: applyLaunchAtLogin() does the work when the settings pane calls it.
    assign(launchAtLogin_, value, &AppModel::launchAtLoginChanged);
}

void AppModel::setAutoClearDays(int value) {
    writeSetting(SettingsKey::autoClearDays, value);
    assign(autoClearDays_, value, &AppModel::autoClearDaysChanged);
    if (value > 0) runAutoClear();
}

void AppModel::setShowInDock(bool value) {
    writeSetting(SettingsKey::showInDock, value);
    assign(showInDock_, value, &AppModel::showInDockChanged);
    if (!ports_.tracker.isDictating) ports_.shell.setTaskbarEntry(value);
}

void AppModel::setOutputMode(OutputMode value) {
    writeSetting(SettingsKey::outputMode, rawValue(value));
    assign(outputMode_, value, &AppModel::outputModeChanged);
}

void AppModel::setSetupCompleted(bool value) {
    assign(setupCompleted_, value, &AppModel::setupCompletedChanged);
}

void AppModel::applyLaunchAtLogin() {
    if (ports_.loginItem.isEnabled() != launchAtLogin_) {
        const auto done = ports_.loginItem.setEnabled(launchAtLogin_);
        if (!done) {
            // The switch shows what the next login will do, not what was asked, and the
            // desktop's reason says why.
            setLaunchAtLogin(ports_.loginItem.isEnabled());
            setLastError(done.error());
        }
    }
    writeSetting(SettingsKey::launchAtLogin, launchAtLogin_);
}

void AppModel::runAutoClear() {
    const int days = int(ports_.settings.integerValue(SettingsKey::autoClearDays).value_or(0));
    if (days < 1) return;
    // Off the main thread: a first run may clear years of rows and recordings.
    historyOperations_->clearOlderThan(days);
}

QString AppModel::installId() const {
    return ports_.account ? ports_.account->installId() : QString();
}

}  // namespace orvel
