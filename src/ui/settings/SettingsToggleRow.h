#pragma once

#include "ui/settings/SettingsRowButton.h"

class QCheckBox;

namespace orvel {

// A settings row that switches one setting: a click anywhere on the row asks for the opposite
// of what the switch shows (toggleRequested); the switch only mirrors the value it is given.
class SettingsToggleRow : public SettingsRowButton {
    Q_OBJECT

  public:
    SettingsToggleRow(const QString& title, const QString& detail, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const;
    QCheckBox* toggle() const { return toggle_; }

  signals:
    void toggleRequested(bool on);

  private:
    QCheckBox* toggle_ = nullptr;
};

}  // namespace orvel
