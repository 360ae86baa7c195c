#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace orvel {

class AppModel;
class MicLevelMonitor;
class MicStepMeter;

// The setup's second step: the user speaks and watches sixteen bars move with the microphone
// chosen in the settings (the default input when none is). The meter records only while the
// step is on screen. Its two-column layout and back control are the hot-key step's too.
class MicTestStep : public QWidget {
    Q_OBJECT

  public:
    MicTestStep(AppModel& model, std::function<void()> onBack, std::function<void()> onContinue,
                QWidget* parent = nullptr);
    ~MicTestStep() override;

    MicLevelMonitor* monitor() const { return levels_; }

    // The back control of both test steps: "返回" after a left chevron, flat.
    static QAbstractButton* backButton(QWidget* parent);
    // The left column's frame: white, 36 pixels inside, content to the leading edge.
    static QWidget* leftColumn(QWidget* parent);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QString chosenDeviceName() const;

    AppModel& model_;
    MicLevelMonitor* levels_ = nullptr;
    MicStepMeter* meter_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* device_ = nullptr;
};

}  // namespace orvel
