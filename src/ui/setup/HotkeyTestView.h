#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "ui/setup/HotkeyStepPicker.h"

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;

namespace orvel {

class AppModel;

// The setup's last step: the chosen Alt key as a key cap that turns blue while the key is
// held. While the step is up a press of the hot key only marks the test; "是的，继续" is
// available once the key was pressed. A sheet switches between the right and the left Alt key.
class HotkeyTestView : public QWidget {
    Q_OBJECT

  public:
    static constexpr double kDimmed = 0.4;

    HotkeyTestView(AppModel& model, std::function<void()> onBack, std::function<void()> onContinue,
                   QWidget* parent = nullptr);
    ~HotkeyTestView() override;

    HotkeyStepPicker* picker() const { return picker_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();
    void showPicker();

    AppModel& model_;
    QLabel* subtitle_ = nullptr;
    QLabel* keyCap_ = nullptr;
    QAbstractButton* continue_ = nullptr;
    QGraphicsOpacityEffect* continueOpacity_ = nullptr;
    QPointer<HotkeyStepPicker> picker_;
    bool testing_ = false;
};

}  // namespace orvel
