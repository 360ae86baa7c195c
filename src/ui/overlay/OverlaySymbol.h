#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvel::OverlaySymbol {

// Draws one of the overlay's symbols ("xmark", "checkmark", "info.circle.fill") centred in
// the rectangle, `size` pixels across at most; an unknown name draws nothing.
void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
           qreal size);

}  // namespace orvel::OverlaySymbol
