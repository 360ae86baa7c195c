#pragma once

#include "ui/settings/SettingsRowButton.h"

class QLabel;

namespace orvel {

// A settings row for one system permission: a check mark once it is granted, else a black
// capsule naming the action. A click anywhere on the row runs the action (clicked()), granted
// or not.
class SettingsPermissionRow : public SettingsRowButton {
    Q_OBJECT

  public:
    SettingsPermissionRow(const QString& title, const QString& detail, const QString& actionTitle,
                          QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool granted() const { return granted_; }

  private:
    QLabel* mark_ = nullptr;
    QLabel* action_ = nullptr;
    bool granted_ = false;
};

}  // namespace orvel
