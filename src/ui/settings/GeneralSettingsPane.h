#pragma once

#include "ui/settings/SettingsPage.h"

class QLabel;

namespace orvel {

class AppModel;
class SettingsMenuRow;
class SettingsToggleRow;

// The general settings: appearance, launching at login, the taskbar entry and the automatic
// clearing of old history. Every row reads and writes the model's field; the pane keeps none,
// save the reason a launch-at-login registration was refused.
class GeneralSettingsPane : public SettingsPage {
    Q_OBJECT

  public:
    explicit GeneralSettingsPane(AppModel& model, QWidget* parent = nullptr);

    static QString appearanceLabel(const QString& mode);
    static QString autoClearLabel(int days);
    // The chosen text as days: a decimal integer, else 0.
    static int autoClearDays(const QString& text);

  private:
    void refresh();

    AppModel& model_;
    SettingsMenuRow* appearance_ = nullptr;
    SettingsToggleRow* launchAtLogin_ = nullptr;
    QLabel* launchAtLoginError_ = nullptr;
    SettingsToggleRow* showInDock_ = nullptr;
    SettingsMenuRow* autoClear_ = nullptr;
};

}  // namespace orvel
