/*
 * Draws small line symbols by name with QPainter. paint() looks the name up in a table of drawing
 * functions, sets a round-capped pen with no brush, and calls the function found. The functions
 * give their points as fractions of the box, so a symbol scales with it, and they take their
 * colour from the painter's pen. Some of them change the brush, the pen or the composition mode,
 * and rely on paint() to save and restore the painter around the call.
 */
#include "NavigationSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace orvel::NavigationSymbols {

namespace {

using Draw = std::function<void(QPainter&, const QRectF&, qreal)>;

// Points in a 0..1 square, scaled to the box.
QPointF at(const QRectF& b, qreal x, qreal y) {
    return {b.left() + x * b.width(), b.top() + y * b.height()};
}
// The size is scaled but not offset: 0.1, 0.1, 0.8, 0.8 of a 20 pixel box is a 16 pixel square, 2
// pixels in from the corner.
QRectF part(const QRectF& b, qreal x, qreal y, qreal w, qreal h) {
    return {at(b, x, y), QSizeF(w * b.width(), h * b.height())};
}

void house(QPainter& p, const QRectF& b, qreal) {
    p.drawPolyline(QPolygonF({at(b, 0.1, 0.5), at(b, 0.5, 0.12), at(b, 0.9, 0.5)}));
    p.drawPolyline(
        QPolygonF({at(b, 0.22, 0.4), at(b, 0.22, 0.88), at(b, 0.78, 0.88), at(b, 0.78, 0.4)}));
    // The door is open at the bottom, where the wall line at 0.88 closes it.
    p.drawPolyline(
        QPolygonF({at(b, 0.42, 0.88), at(b, 0.42, 0.62), at(b, 0.58, 0.62), at(b, 0.58, 0.88)}));
}

void clock(QPainter& p, const QRectF& b, qreal) {
    p.drawEllipse(part(b, 0.1, 0.1, 0.8, 0.8));
    p.drawPolyline(QPolygonF({at(b, 0.5, 0.26), at(b, 0.5, 0.5), at(b, 0.68, 0.62)}));
}

void book(QPainter& p, const QRectF& b, qreal) {
    p.drawRoundedRect(part(b, 0.18, 0.1, 0.64, 0.8), b.width() * 0.06, b.width() * 0.06);
    p.drawLine(at(b, 0.3, 0.1), at(b, 0.3, 0.9));
}

void gear(QPainter& p, const QRectF& b, qreal) {
    const QPointF c = b.center();
    const qreal r = b.width() * 0.3;
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r * 0.38, r * 0.38);
    // Eight teeth, 45 degrees apart, run from the rim at 0.3 of the width out to 0.44, which stays
    // inside the box.
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r,
                   c + QPointF(std::cos(a), std::sin(a)) * b.width() * 0.44);
    }
}

void padlock(QPainter& p, const QRectF& b, bool filled) {
    // QPainter takes angles in sixteenths of a degree, counterclockwise from three o'clock, so
    // this is the upper half of the ellipse. It ends at height 0.35, where the two straight lines
    // carry the shackle down to the body at 0.45.
    p.drawArc(part(b, 0.3, 0.1, 0.4, 0.5), 0, 180 * 16);
    p.drawLine(at(b, 0.3, 0.35), at(b, 0.3, 0.45));
    p.drawLine(at(b, 0.7, 0.35), at(b, 0.7, 0.45));
    // The brush stays set after this function returns; paint() undoes it.
    if (filled) p.setBrush(p.pen().color());
    p.drawRoundedRect(part(b, 0.2, 0.45, 0.6, 0.45), b.width() * 0.08, b.width() * 0.08);
}

void power(QPainter& p, const QRectF& b, qreal) {
    // The arc runs from 125 to 415 degrees, that is 55, leaving a gap of 70 degrees centred on the
    // top for the vertical line.
    p.drawArc(part(b, 0.15, 0.18, 0.7, 0.7), 125 * 16, 290 * 16);
    p.drawLine(at(b, 0.5, 0.08), at(b, 0.5, 0.48));
}

void personKey(QPainter& p, const QRectF& b, qreal) {
    p.drawEllipse(part(b, 0.22, 0.08, 0.3, 0.3));
    // Only the upper half is drawn, so the shoulders end at height 0.81 although the ellipse's box
    // reaches past the bottom.
    p.drawArc(part(b, 0.06, 0.46, 0.62, 0.7), 0, 180 * 16);
    p.drawEllipse(part(b, 0.62, 0.5, 0.2, 0.2));
    p.drawLine(at(b, 0.72, 0.7), at(b, 0.72, 0.94));
    p.drawLine(at(b, 0.72, 0.84), at(b, 0.82, 0.84));
}

void brush(QPainter& p, const QRectF& b, qreal) {
    p.drawLine(at(b, 0.85, 0.12), at(b, 0.45, 0.55));
    // The path is left open at the handle's end; with no brush set, only its two curves are seen.
    QPainterPath tip(at(b, 0.45, 0.5));
    tip.quadTo(at(b, 0.18, 0.55), at(b, 0.12, 0.9));
    tip.quadTo(at(b, 0.45, 0.85), at(b, 0.52, 0.6));
    p.drawPath(tip);
}

void shield(QPainter& p, const QRectF& b, qreal) {
    QPainterPath path(at(b, 0.5, 0.06));
    path.lineTo(at(b, 0.86, 0.2));
    path.quadTo(at(b, 0.86, 0.75), at(b, 0.5, 0.94));
    path.quadTo(at(b, 0.14, 0.75), at(b, 0.14, 0.2));
    path.closeSubpath();
    p.drawPath(path);
    // The padlock shrinks to 0.4 of the box, but its lines keep the pen width chosen for the whole
    // symbol.
    padlock(p, part(b, 0.3, 0.3, 0.4, 0.4), false);
}

void keyboard(QPainter& p, const QRectF& b, qreal) {
    p.drawRoundedRect(part(b, 0.06, 0.24, 0.88, 0.52), b.width() * 0.08, b.width() * 0.08);
    for (int i = 0; i < 4; ++i) {
        // With the round-capped pen a point comes out as a dot as wide as the pen; the columns lie
        // at 0.22, 0.41, 0.6 and 0.79.
        p.drawPoint(at(b, 0.22 + i * 0.19, 0.4));
        p.drawPoint(at(b, 0.22 + i * 0.19, 0.52));
    }
    p.drawLine(at(b, 0.3, 0.64), at(b, 0.7, 0.64));
}

void mic(QPainter& p, const QRectF& b, qreal) {
    p.drawRoundedRect(part(b, 0.36, 0.06, 0.28, 0.5), b.width() * 0.14, b.width() * 0.14);
    // Starting at 180 degrees, this is the lower half; its lowest point, 0.72, is where the stem
    // begins.
    p.drawArc(part(b, 0.22, 0.2, 0.56, 0.52), 180 * 16, 180 * 16);
    p.drawLine(at(b, 0.5, 0.72), at(b, 0.5, 0.92));
}

void info(QPainter& p, const QRectF& b, qreal) {
    p.drawEllipse(part(b, 0.08, 0.08, 0.84, 0.84));
    p.drawLine(at(b, 0.5, 0.44), at(b, 0.5, 0.72));
    p.drawPoint(at(b, 0.5, 0.3));
}

// A filled disc with a mark cut out of it (drawn transparent): a check or a cross.
void markedDisc(QPainter& p, const QRectF& b, bool cross) {
    const QColor color = p.pen().color();
    // Fills the disc in the symbol's colour, which must be read from the pen before the pen is
    // replaced below.
    p.setBrush(color);
    p.drawEllipse(part(b, 0.04, 0.04, 0.92, 0.92));
    // Cleared: the pen's colour does not matter.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear erases whatever lies under the mark, not just the disc, so the symbol needs a surface
    // of its own with an alpha channel.
    p.setPen(QPen(color, b.width() * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (cross) {
        p.drawLine(at(b, 0.34, 0.34), at(b, 0.66, 0.66));
        p.drawLine(at(b, 0.66, 0.34), at(b, 0.34, 0.66));
    } else {
        p.drawPolyline(QPolygonF({at(b, 0.3, 0.52), at(b, 0.44, 0.66), at(b, 0.7, 0.36)}));
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void chevronLeft(QPainter& p, const QRectF& b, qreal) {
    p.drawPolyline(QPolygonF({at(b, 0.62, 0.2), at(b, 0.34, 0.5), at(b, 0.62, 0.8)}));
}

void laptop(QPainter& p, const QRectF& b, qreal) {
    p.drawRoundedRect(part(b, 0.18, 0.2, 0.64, 0.46), b.width() * 0.05, b.width() * 0.05);
    p.drawLine(at(b, 0.04, 0.8), at(b, 0.96, 0.8));
}

const std::map<QString, Draw>& shapes() {
    // Built on the first call and kept, so the iterator paint() gets from it stays valid.
    static const std::map<QString, Draw> all = {
        {QStringLiteral("house"), house},
        {QStringLiteral("clock"), clock},
        {QStringLiteral("book.closed"), book},
        {QStringLiteral("gearshape"), gear},
        {QStringLiteral("lock.fill"),
         [](QPainter& p, const QRectF& b, qreal) { padlock(p, b, true); }},
        {QStringLiteral("power"), power},
        {QStringLiteral("person.badge.key"), personKey},
        {QStringLiteral("paintbrush"), brush},
        {QStringLiteral("lock.shield"), shield},
        {QStringLiteral("keyboard"), keyboard},
        {QStringLiteral("mic"), mic},
        {QStringLiteral("info.circle"), info},
        {QStringLiteral("checkmark.circle.fill"),
         [](QPainter& p, const QRectF& b, qreal) { markedDisc(p, b, false); }},
        {QStringLiteral("xmark.circle.fill"),
         [](QPainter& p, const QRectF& b, qreal) { markedDisc(p, b, true); }},
        {QStringLiteral("chevron.left"), chevronLeft},
        {QStringLiteral("laptopcomputer"), laptop},
    };
    return all;
}

}  // namespace

bool paint(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
    const auto found = shapes().find(name);
    // An unknown name returns before the painter is touched, so the caller can draw something
    // else.
    if (found == shapes().end()) return false;
    p.save();
    // The line is 0.09 of the box's width but at least 1.2: a 20 pixel box gets 1.8, while a 12
    // pixel one would get 1.08 and is raised to 1.2.
    p.setPen(
        QPen(color, std::max(1.2, box.width() * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    found->second(p, box, box.width());
    p.restore();
    return true;
}

}  // namespace orvel::NavigationSymbols
