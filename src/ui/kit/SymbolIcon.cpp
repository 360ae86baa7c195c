/*
 * Renders small one-colour symbols into icons. icon() picks a drawing by name, using the shapes
 * here first and the navigation symbols for other names, and drawn() supplies the antialiased
 * pixmap they paint on. Every measure is a fraction of the box, so a symbol keeps its proportions
 * at any size.
 */
#include "SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

#include "ui/kit/NavigationSymbols.h"
#include "ui/overlay/OverlaySymbol.h"

namespace orvel::SymbolIcon {

namespace {

// In a box of 16 the upper chevron runs from y 6.08 to its tip at 3.52, and the lower one from
// 9.92 to 12.48, mirrored about the centre.
void chevrons(QPainter& p, const QRectF& box, const QColor& color) {
    QPen pen(color, box.width() * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal cx = box.center().x();
    const qreal w = box.width() * 0.28;
    const qreal h = box.height() * 0.16;
    const qreal top = box.top() + box.height() * 0.38;
    const qreal bottom = box.top() + box.height() * 0.62;
    p.drawPolyline(QPolygonF({{cx - w, top}, {cx, top - h}, {cx + w, top}}));
    p.drawPolyline(QPolygonF({{cx - w, bottom}, {cx, bottom + h}, {cx + w, bottom}}));
}

void bubble(QPainter& p, const QRectF& box, const QColor& color) {
    const qreal s = box.width();
    QPen pen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // The larger inset at the bottom leaves room for the tail.
    const QRectF body = box.adjusted(s * 0.06, s * 0.1, -s * 0.06, -s * 0.26);
    QPainterPath path;
    path.addRoundedRect(body, s * 0.22, s * 0.22);
    QPainterPath tail(QPointF(body.left() + s * 0.22, body.bottom()));
    tail.lineTo(body.left() + s * 0.16, box.bottom() - s * 0.08);
    tail.lineTo(body.left() + s * 0.42, body.bottom());
    // Uniting the two shapes removes the edge between them, so no line crosses the mouth of the
    // tail.
    p.drawPath(path.united(tail));
    OverlaySymbol::paint(p, QStringLiteral("checkmark"),
                         body.adjusted(s * 0.2, s * 0.16, -s * 0.2, -s * 0.16), color, s * 0.5);
}

// A four-pointed star centred at c with arms of length r.
QPainterPath star(QPointF c, qreal r) {
    QPainterPath path(QPointF(c.x(), c.y() - r));
    // The control points lie close to the centre and pull the sides inward. With r = 10 they sit
    // 2.8 out on each axis, and a side passes 3.9 out at its middle, where a straight edge would
    // pass 5.
    const qreal k = r * 0.28;
    path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    return path;
}

void sparkles(QPainter& p, const QRectF& box, const QColor& color) {
    const qreal s = box.width();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(star(box.topLeft() + QPointF(s * 0.42, s * 0.56), s * 0.38));
    p.drawPath(star(box.topLeft() + QPointF(s * 0.8, s * 0.2), s * 0.17));
    p.drawPath(star(box.topLeft() + QPointF(s * 0.82, s * 0.78), s * 0.12));
}

}  // namespace

QIcon drawn(int pixels, const std::function<bool(QPainter& p, qreal size)>& paint) {
    constexpr qreal ratio = 2.0;  // drawn at twice the size, sharp on scaled screens
    // For 16 pixels the pixmap is 32 by 32, but with the ratio set the painter still works in 16
    // units, which is the size paint receives.
    QPixmap pixmap(int(std::lround(pixels * ratio)), int(std::lround(pixels * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (!paint(p, pixels)) return {};
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

QIcon icon(const QString& name, const QColor& color, int pixels) {
    return drawn(pixels, [&](QPainter& p, qreal size) {
        const QRectF box(0, 0, size, size);
        if (name == QLatin1String("checkmark")) {
            OverlaySymbol::paint(p, name, box, color, size * 0.8);
        } else if (name == QLatin1String("chevron.up.chevron.down")) {
            chevrons(p, box, color);
        } else if (name == QLatin1String("checkmark.bubble")) {
            bubble(p, box, color);
        } else if (name == QLatin1String("sparkles")) {
            sparkles(p, box, color);
        } else if (!NavigationSymbols::paint(p, name, box, color)) {
            // Makes drawn() drop the pixmap and return an empty icon.
            return false;
        }
        return true;
    });
}

}  // namespace orvel::SymbolIcon
