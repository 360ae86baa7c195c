#pragma once

#include <QDialog>

namespace orvel {

class AppModel;

// The hot-key step's sheet: one full-width row per Alt key, the current one ticked; choosing a
// row sets the hot key and closes the sheet, "完成" closes it unchanged.
class HotkeyStepPicker : public QDialog {
    Q_OBJECT

  public:
    HotkeyStepPicker(AppModel& model, QWidget* parent);

  private:
    AppModel& model_;
};

}  // namespace orvel
