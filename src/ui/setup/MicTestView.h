#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace orvel {

class AppModel;
class MicLevelMonitor;
class MicStepMeter;

// The setup's second step: the user speaks and watches sixteen bars move with the microphone
// chosen in the settings (the default input when none is). The meter records only while the
// step is on screen. Its two-column layout and back control are the hot-key step's too.
class MicTestView : public QWidget {
    Q_OBJECT

  public:
    MicTestView(AppModel& model, std::function<void()> onBack, std::function<void()> onContinue,
                QWidget* parent = nullptr);
    ~MicTestView() override;

    MicLevelMonitor* monitor() const { return levels_; }

    struct Column {
        QWidget* widget = nullptr;
        QAbstractButton* back = nullptr;
        QLabel* subtitle = nullptr;
        QVBoxLayout* ask = nullptr;  // the question, then the two buttons
    };
    // The left column of both test steps, white, 36 pixels inside: the back control ("返回"
    // after a left chevron), the title and subtitle between flexible space, and the question
    // with its two buttons at the bottom.
    static Column leftColumn(QWidget* parent, const QString& title, const QString& question,
                             QAbstractButton* no, QAbstractButton* yes);
    // A wrapping plain-text label; secondary: in the secondary colour.
    static QLabel* wrappedLabel(const QString& text, const QFont& font, QWidget* parent,
                                bool secondary = false);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QString chosenDeviceName() const;
    void showDeviceName();

    AppModel& model_;
    MicLevelMonitor* levels_ = nullptr;
    MicStepMeter* meter_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* device_ = nullptr;
};

}  // namespace orvel
