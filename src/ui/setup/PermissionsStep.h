#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QVBoxLayout;

namespace orvel {

class AppModel;
class PermissionStepRow;

// The setup's first step: the two grants as rows to allow, a relaunch for a grant the process
// cannot see yet, "继续" only once all three grants are there, and on the right the
// accessibility guide or, once reading and sending keys are allowed, the privacy promises.
// Reads the grants again when it appears and whenever the application comes forward.
class PermissionsStep : public QWidget {
    Q_OBJECT

  public:
    static constexpr double kDimmed = 0.35;

    PermissionsStep(AppModel& model, std::function<void()> onContinue, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void render();
    bool accessibilityGranted() const;

    AppModel& model_;
    QLabel* title_ = nullptr;
    PermissionStepRow* accessibility_ = nullptr;
    PermissionStepRow* microphone_ = nullptr;
    QWidget* notGranted_ = nullptr;
    QAbstractButton* relaunch_ = nullptr;
    QLabel* session_ = nullptr;
    QAbstractButton* continue_ = nullptr;
    QGraphicsOpacityEffect* continueOpacity_ = nullptr;
    QVBoxLayout* rightColumn_ = nullptr;
    QWidget* card_ = nullptr;
    bool cardIsPrivacy_ = false;
};

}  // namespace orvel
