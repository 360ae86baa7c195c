#pragma once

#include <QPointer>

#include "ui/settings/SettingsPage.h"

class QAbstractButton;
class QLabel;

namespace orvel {

class AppModel;
class PermissionSetupRecheck;
class SettingsPermissionRow;

// The grants dictation needs, each with the way to give it, and a hint for a grant the desktop
// shows while this process cannot see it yet. On screen it reads the grants at once and then
// every second until all are there; it keeps no state of its own.
class PermissionSettingsPane : public SettingsPage {
    Q_OBJECT

  public:
    explicit PermissionSettingsPane(AppModel& model, QWidget* parent = nullptr);

    // The caption naming the program the switches are given to.
    static QString caption(const QString& programPath);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();

    AppModel& model_;
    SettingsPermissionRow* accessibility_ = nullptr;
    SettingsPermissionRow* microphone_ = nullptr;
    QWidget* accessibilityHint_ = nullptr;
    QLabel* microphoneHint_ = nullptr;
    QLabel* session_ = nullptr;
    QPointer<PermissionSetupRecheck> recheck_;
};

}  // namespace orvel
