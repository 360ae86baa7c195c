/*
 * Fills the widget with a gradient whose colours and end points are worked out at each paint, so a
 * new size or scheme needs no stored state updated.
 */
#include "SetupStepBackdrop.h"

#include <QLinearGradient>
#include <QPainter>

namespace orvel {

SetupStepBackdrop::SetupStepBackdrop(Wash start, Wash end, QPointF from, QPointF to,
                                     QWidget* parent)
    : QWidget(parent), start_(start), end_(end), from_(from), to_(to) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor SetupStepBackdrop::colorOf(const QWidget* widget, Wash wash) {
    const OrvelPalette& scheme = OrvelPalette::of(widget);
    const QColor base = scheme.color(PaletteRole::card);
    const QColor tint = scheme.color(wash.tint);
    // The tint's own alpha scales the strength: strength 0.5 with alpha 0.4 gives 0.2, so 80% card
    // and 20% tint, and the result is opaque.
    const double a = wash.strength * tint.alphaF();
    auto mix = [a](float under, float over) { return float(under * (1 - a) + over * a); };
    return QColor::fromRgbF(mix(base.redF(), tint.redF()), mix(base.greenF(), tint.greenF()),
                            mix(base.blueF(), tint.blueF()));
}

void SetupStepBackdrop::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    const QPointF size(width(), height());
    // Fractions become pixels: (1, 0.5) in a 400 by 600 widget is (400, 300).
    QLinearGradient gradient(QPointF(from_.x() * size.x(), from_.y() * size.y()),
                             QPointF(to_.x() * size.x(), to_.y() * size.y()));
    gradient.setColorAt(0, colorOf(this, start_));
    gradient.setColorAt(1, colorOf(this, end_));
    p.fillRect(rect(), gradient);
}

}  // namespace orvel
