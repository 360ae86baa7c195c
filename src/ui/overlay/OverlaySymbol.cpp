/*
 * Draws the overlay's small symbols as vector shapes, chosen by name, into a square centred in the
 * given rectangle. The painter's state is saved first and restored at the end, so the pen, brush
 * and composition mode set here don't leak to the caller.
 */
#include "OverlaySymbol.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvel::OverlaySymbol {

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
           qreal size) {
    // The square has to fit both sides: size 16 in a 20 × 12 rectangle gives 12, and so a stroke
    // of 2.4.
    const qreal s = std::min({size, rect.width(), rect.height()});
    const QRectF box(rect.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("xmark") || name == QLatin1String("checkmark")) {
        QPen pen(color, std::max(1.5, s * 0.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        const qreal m = pen.widthF() / 2;
        // A stroke extends half its width to each side of its line, so the box shrinks by that
        // much to keep the round caps inside.
        const QRectF b = box.adjusted(m, m, -m, -m);
        if (name == QLatin1String("xmark")) {
            painter.drawLine(b.topLeft(), b.bottomRight());
            painter.drawLine(b.topRight(), b.bottomLeft());
        } else {
            QPainterPath path(QPointF(b.left(), b.top() + b.height() * 0.55));
            path.lineTo(b.left() + b.width() * 0.38, b.bottom() - b.height() * 0.1);
            path.lineTo(b.right(), b.top() + b.height() * 0.12);
            painter.drawPath(path);
        }
    } else if (name == QLatin1String("info.circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box);
        // The "i" is cut out of the disc, as the symbol does.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        const qreal w = s * 0.14;
        painter.drawEllipse(QPointF(box.center().x(), box.top() + s * 0.28), w * 0.75, w * 0.75);
        painter.drawRoundedRect(QRectF(box.center().x() - w / 2, box.top() + s * 0.42, w, s * 0.36),
                                w / 2, w / 2);
    }
    painter.restore();
}

}  // namespace orvel::OverlaySymbol
