/*
 * Draws small symbols from vector shapes. icon() hands SymbolIcon a callback that picks a helper
 * by name; each helper gets the side length s and places its points as fractions of it, so one
 * drawing serves any pixel size. The outline helpers set only a pen and leave the brush alone:
 * their shapes stay hollow as long as the painter comes without a brush.
 */
#include "DictionarySymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/kit/SymbolIcon.h"

namespace orvel::DictionarySymbols {

namespace {

// The stroke grows with the symbol: at a side of 13 the default is 13 * 0.09 = 1.17 wide, and the
// magnifier's 0.1 at 16 gives 1.6.
QPen line(const QColor& color, qreal s, qreal width = 0.09) {
    return QPen(color, s * width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void clock(QPainter& p, qreal s, const QColor& c) {
    p.setPen(line(c, s));
    p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    p.drawPolyline(QPolygonF({{s * 0.5, s * 0.27}, {s * 0.5, s * 0.5}, {s * 0.66, s * 0.6}}));
}

void checkCircle(QPainter& p, qreal s, const QColor& c) {
    p.setPen(line(c, s));
    p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    p.drawPolyline(QPolygonF({{s * 0.32, s * 0.52}, {s * 0.45, s * 0.64}, {s * 0.68, s * 0.38}}));
}

void pencil(QPainter& p, qreal s, const QColor& c) {
    p.setPen(line(c, s));
    QPainterPath body(QPointF(s * 0.2, s * 0.8));
    body.lineTo(s * 0.25, s * 0.62);
    body.lineTo(s * 0.68, s * 0.19);
    body.lineTo(s * 0.81, s * 0.32);
    body.lineTo(s * 0.38, s * 0.75);
    body.closeSubpath();
    p.drawPath(body);
}

void magnifier(QPainter& p, qreal s, const QColor& c) {
    p.setPen(line(c, s, 0.1));
    p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.52, s * 0.52));
    p.drawLine(QPointF(s * 0.6, s * 0.6), QPointF(s * 0.86, s * 0.86));
}

void lockShield(QPainter& p, qreal s, const QColor& c) {
    QPainterPath shield(QPointF(s * 0.5, s * 0.08));
    shield.lineTo(s * 0.86, s * 0.22);
    shield.cubicTo(s * 0.86, s * 0.62, s * 0.7, s * 0.82, s * 0.5, s * 0.94);
    shield.cubicTo(s * 0.3, s * 0.82, s * 0.14, s * 0.62, s * 0.14, s * 0.22);
    shield.closeSubpath();
    // The shield is filled without an outline. This brush and the missing pen still hold for the
    // rectangle below, which thereby erases exactly its own area.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(shield);
    // The lock cut out of the shield.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(s * 0.36, s * 0.46, s * 0.28, s * 0.22));
    // Clearing ignores the pen's colour: the shackle is cut out too.
    p.setPen(line(c, s, 0.06));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so 180
    // * 16 is the upper half. Its ends lie at 0.3 + 0.13 = 0.43 of the side; the round caps of the
    // 0.06 pen add 0.03 and just meet the lock's body at 0.46.
    p.drawArc(QRectF(s * 0.4, s * 0.3, s * 0.2, s * 0.26), 0, 180 * 16);
}

void arrow(QPainter& p, qreal s, const QColor& c) {
    p.setPen(line(c, s));
    p.drawLine(QPointF(s * 0.15, s * 0.5), QPointF(s * 0.85, s * 0.5));
    p.drawPolyline(QPolygonF({{s * 0.58, s * 0.25}, {s * 0.85, s * 0.5}, {s * 0.58, s * 0.75}}));
}

}  // namespace

QIcon icon(const QString& name, const QColor& color, int pixels) {
    // Name and colour are captured by value, so the callback does not depend on the caller's
    // arguments still being there when it runs.
    return SymbolIcon::drawn(pixels, [name, color](QPainter& p, qreal size) {
        if (name == QLatin1String("clock")) {
            clock(p, size, color);
        } else if (name == QLatin1String("checkmark.circle")) {
            checkCircle(p, size, color);
        } else if (name == QLatin1String("pencil")) {
            pencil(p, size, color);
        } else if (name == QLatin1String("magnifyingglass")) {
            magnifier(p, size, color);
        } else if (name == QLatin1String("lock.shield.fill")) {
            lockShield(p, size, color);
        } else if (name == QLatin1String("arrow.right")) {
            arrow(p, size, color);
        } else {
            // False tells the caller that nothing was drawn for this name.
            return false;
        }
        return true;
    });
}

}  // namespace orvel::DictionarySymbols
