#pragma once

#include "ui/settings/SettingsPage.h"

namespace orvel {

class AppModel;
class SettingsMenuRow;

// Which Alt key is the dictation hot key: one menu row over the model's choice.
class HotkeySettingsPane : public SettingsPage {
    Q_OBJECT

  public:
    explicit HotkeySettingsPane(AppModel& model, QWidget* parent = nullptr);

  private:
    void refresh();

    AppModel& model_;
    SettingsMenuRow* key_ = nullptr;
};

}  // namespace orvel
