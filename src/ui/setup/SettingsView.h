#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace orvel {

class AppModel;

// The first-run setup the dashboard shows until the model records it done: the permissions
// page, then the microphone test, then the hot-key test, in that order. Each step's screen is
// made anew when the step is entered, so its state starts afresh; confirming the last step
// calls onContinue, and the model decides whether the setup is then complete.
class SettingsView : public QWidget {
    Q_OBJECT

  public:
    enum class Step { permissions, micTest, hotkeyTest };

    SettingsView(AppModel& model, std::function<void()> onContinue, QWidget* parent = nullptr);

    Step step() const { return step_; }
    QWidget* stepScreen() const { return screen_; }

  signals:
    void stepChanged(orvel::SettingsView::Step step);

  private:
    void enter(Step step);

    AppModel& model_;
    std::function<void()> onContinue_;
    Step step_ = Step::permissions;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> screen_;
};

}  // namespace orvel
