#pragma once

#include <QWidget>

#include "store/Dictation.h"

class QHBoxLayout;
class QLabel;
class QFrame;

namespace orvel {

class AppModel;

// A history row's four mode chips and, while the row views a mode, the panel with that mode's
// result. Redrawn by its row from the model's fields.
class ModeLadderView : public QWidget {
    Q_OBJECT

  public:
    ModeLadderView(AppModel& model, QWidget* parent = nullptr);
    void refresh(const Dictation& item);

  private:
    AppModel& model_;
    Dictation item_;
    QWidget* chips_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    QFrame* panel_ = nullptr;
    QLabel* panelTitle_ = nullptr;
    QLabel* panelText_ = nullptr;
};

}  // namespace orvel
