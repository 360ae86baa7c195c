#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>

namespace orvel {

// The right column of the setup's test steps: a linear gradient filling the widget, from the
// start colour at `from` to the end colour at `to` (fractions of the width and height).
class SetupStepBackdrop : public QWidget {
    Q_OBJECT

  public:
    SetupStepBackdrop(QColor start, QColor end, QPointF from, QPointF to,
                      QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor start_;
    QColor end_;
    QPointF from_;
    QPointF to_;
};

}  // namespace orvel
