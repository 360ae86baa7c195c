#pragma once

#include <QList>
#include <QWidget>

#include "store/Dictation.h"

class QHBoxLayout;
class QLabel;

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
    // What a chip's look is made from: the same key, the same chip.
    struct ChipKey {
        bool stored = false;
        bool canGenerate = false;
        bool busy = false;
        bool viewing = false;
        bool dark = false;  // the scheme they are drawn in
        bool operator==(const ChipKey&) const = default;
    };
    void buildPanel();

    AppModel& model_;
    Dictation item_;
    QList<ChipKey> chipKeys_;  // of the chips shown, in mode order
    QWidget* chips_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* panelTitle_ = nullptr;
    QLabel* panelText_ = nullptr;
};

}  // namespace orvel
