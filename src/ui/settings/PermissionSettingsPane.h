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

    // The caption: on this desktop accessibility is one switch for the whole session, not a
    // grant to one program, and applications started before it was on must start again.
    static QString caption();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();
    void showAccessibilityMessage(const QString& message);

    AppModel& model_;
    SettingsPermissionRow* accessibility_ = nullptr;
    SettingsPermissionRow* accessibilitySwitch_ = nullptr;
    QLabel* accessibilityMessage_ = nullptr;
    SettingsPermissionRow* microphone_ = nullptr;
    QWidget* accessibilityHint_ = nullptr;
    QLabel* microphoneHint_ = nullptr;
    QLabel* session_ = nullptr;
    QPointer<PermissionSetupRecheck> recheck_;
};

}  // namespace orvel
