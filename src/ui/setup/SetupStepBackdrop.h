#pragma once

#include <QPointF>
#include <QWidget>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

// The right column of the setup's test steps: a linear gradient filling the widget, from the
// start wash at `from` to the end wash at `to` (fractions of the width and height). A wash is a
// role's colour laid over the card colour at a strength, both of the scheme the widget is drawn
// in.
class SetupStepBackdrop : public QWidget {
    Q_OBJECT

  public:
    struct Wash {
        PaletteRole tint;
        double strength;  // 0: the card colour, 1: the tint itself
    };

    SetupStepBackdrop(Wash start, Wash end, QPointF from, QPointF to, QWidget* parent = nullptr);

    // The wash's colour in the widget's scheme.
    static QColor colorOf(const QWidget* widget, Wash wash);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Wash start_;
    Wash end_;
    QPointF from_;
    QPointF to_;
};

}  // namespace orvel
