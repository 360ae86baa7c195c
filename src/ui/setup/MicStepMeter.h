#pragma once

#include <QList>
#include <QWidget>

namespace orvel {

// The microphone test's level meter: one capsule bar per level, 9 pixels wide and
// 14 + 42·v high, blue above 0.22 and translucent white below, on a light capsule.
class MicStepMeter : public QWidget {
    Q_OBJECT

  public:
    static constexpr double kBlueAbove = 0.22;

    explicit MicStepMeter(QWidget* parent = nullptr);

    void setBars(const QList<double>& bars);
    const QList<double>& bars() const { return bars_; }
    // The height a bar of level v is drawn at.
    static double barHeight(double v) { return 14.0 + 42.0 * v; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QList<double> bars_;
};

}  // namespace orvel
