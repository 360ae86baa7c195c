/*
 * Paints a two-colour linear gradient over the whole widget, working out its end points anew at
 * each paint so that it follows the size. Fractions (0, 0) and (1, 1) in a 400 by 300 widget run
 * the gradient from (0, 0) to (400, 300).
 */
#include "SetupStepBackdrop.h"

#include <QLinearGradient>
#include <QPainter>

namespace orvel {

SetupStepBackdrop::SetupStepBackdrop(QColor start, QColor end, QPointF from, QPointF to,
                                     QWidget* parent)
    : QWidget(parent), start_(start), end_(end), from_(from), to_(to) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SetupStepBackdrop::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    const QPointF size(width(), height());
    QLinearGradient gradient(QPointF(from_.x() * size.x(), from_.y() * size.y()),
                             QPointF(to_.x() * size.x(), to_.y() * size.y()));
    gradient.setColorAt(0, start_);
    gradient.setColorAt(1, end_);
    p.fillRect(rect(), gradient);
}

}  // namespace orvel
