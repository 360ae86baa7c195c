/*
 * Paints symbols as vector shapes, found by name in a static table of drawing functions. icon()
 * looks the name up, wraps the icon's side in a Box and runs the function, which works in 0..1
 * coordinates, so one set of numbers serves every pixel size; a name missing from the table goes
 * to RequestSymbols. Composite symbols are made by calling the simpler drawing helpers in turn.
 * Apart from dot(), those helpers leave their pen set on the painter, so code that draws after one
 * either relies on that pen or sets its own.
 */
#include "HistorySymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

#include "ui/kit/SymbolIcon.h"
#include "ui/requests/RequestSymbols.h"

namespace orvel::HistorySymbols {

namespace {

// Drawn in a box of side s: points are given in a 0..1 square.
struct Box {
    // Side of the square in painter units; each 0..1 coordinate and size is multiplied by it.
    qreal s;
    QPointF at(qreal x, qreal y) const { return {x * s, y * s}; }
    QRectF part(qreal x, qreal y, qreal w, qreal h) const {
        return {at(x, y), QSizeF(w * s, h * s)};
    }
};

using Draw = std::function<void(QPainter&, const Box&, const QColor&)>;

// The stroke grows with the side but never falls below 1.2. With the default width, a side of 16
// gives 1.44, while a side of 12 would give 1.08 and is raised to 1.2.
QPen line(const Box& b, const QColor& color, qreal width = 0.09) {
    return QPen(color, std::max(1.2, b.s * width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A filled dot of radius r at (x, y).
void dot(QPainter& p, const Box& b, qreal x, qreal y, qreal r, const QColor& color) {
    // The caller's pen and brush survive a dot: drive() draws a line straight after its dot and
    // still needs the stroke pen.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(b.at(x, y), r * b.s, r * b.s);
    p.restore();
}

// An upright "!" from y0 to y1 at x.
void exclamation(QPainter& p, const Box& b, qreal x, qreal y0, qreal y1, const QColor& color) {
    p.setPen(line(b, color));
    // The stem stops early to leave a gap above the dot. From 0.22 to 0.64 it ends at about 0.49,
    // while the dot, centred at 0.61 with radius 0.055, begins at 0.555.
    p.drawLine(b.at(x, y0), b.at(x, y1 - 0.16 * (y1 - y0) - 0.08));
    dot(p, b, x, y1 - 0.03, 0.055, color);
}

void speechBubble(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color));
    p.setBrush(Qt::NoBrush);
    const QRectF body = b.part(0.06, 0.1, 0.88, 0.64);
    QPainterPath path;
    path.addRoundedRect(body, b.s * 0.22, b.s * 0.22);
    // The tail starts on the lower edge of the body, at 0.1 + 0.64 = 0.74. Moving or resizing the
    // body means moving these points too.
    QPainterPath tail(b.at(0.28, 0.74));
    tail.lineTo(b.at(0.2, 0.92));
    tail.lineTo(b.at(0.48, 0.74));
    // Drawn as one united outline, so that no stroke separates the tail from the body.
    p.drawPath(path.united(tail));
}

void waveformBars(QPainter& p, const Box& b, const QColor& color, qreal x0, qreal w, qreal cy,
                  qreal h) {
    p.setPen(line(b, color));
    const qreal heights[] = {0.3, 0.7, 1.0, 0.55, 0.8, 0.35};
    for (int i = 0; i < 6; ++i) {
        // Six bars have five gaps between them, so the first stands at x0 and the last exactly at
        // x0 + w. Each is centred on cy, and h is the full height of the tallest one.
        const qreal x = x0 + i * w / 5.0;
        const qreal half = h * heights[i] / 2.0;
        p.drawLine(b.at(x, cy - half), b.at(x, cy + half));
    }
}

// Two arcs chasing each other round a circle, each ending in an arrowhead.
void circlingArrows(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = b.part(0.14, 0.14, 0.72, 0.72);
    // Qt takes arc angles in sixteenths of a degree, counterclockwise from three o'clock. The arcs
    // end at 20 + 130 = 150 and 200 + 130 = 330 degrees, the two values the loop below repeats;
    // change them together.
    p.drawArc(ring, 20 * 16, 130 * 16);
    p.drawArc(ring, 200 * 16, 130 * 16);
    const QPointF c = ring.center();
    const qreal r = ring.width() / 2;
    for (qreal end : {150.0, 330.0}) {
        const qreal a = end * M_PI / 180;
        // The sine is subtracted because y grows downwards: at 150 degrees the point lies left of
        // the centre and above it.
        const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        const QPointF along(std::sin(a), std::cos(a));  // the arc's direction at its end
        const QPointF out(std::cos(a), -std::sin(a));
        const qreal k = b.s * 0.14;
        p.drawPolyline(QPolygonF({tip - along * k + out * k, tip, tip - along * k - out * k}));
    }
}

void circle(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b.part(0.08, 0.08, 0.84, 0.84));
}

void padlock(QPainter& p, const Box& b, const QColor& color, qreal x, qreal y, qreal w) {
    p.setPen(line(b, color, 0.08));
    p.setBrush(Qt::NoBrush);
    // The upper half of this ellipse ends at y + 0.4 w, where the two straight legs take over.
    // They run to 0.55 w, a little past the top of the body at 0.5 w, so no gap shows at the
    // joint.
    p.drawArc(b.part(x + w * 0.2, y, w * 0.6, w * 0.8), 0, 180 * 16);
    p.drawLine(b.at(x + w * 0.2, y + w * 0.4), b.at(x + w * 0.2, y + w * 0.55));
    p.drawLine(b.at(x + w * 0.8, y + w * 0.4), b.at(x + w * 0.8, y + w * 0.55));
    p.setBrush(color);
    p.drawRoundedRect(b.part(x, y + w * 0.5, w, w * 0.62), b.s * 0.05, b.s * 0.05);
}

// A filled triangle with a "!" cut out of it.
void warningTriangle(QPainter& p, const Box& b, const QColor& color, qreal x, qreal y, qreal w) {
    QPainterPath tri(b.at(x + w / 2, y));
    tri.lineTo(b.at(x + w, y + w * 0.88));
    tri.lineTo(b.at(x, y + w * 0.88));
    tri.closeSubpath();
    p.setPen(QPen(color, b.s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(tri);
    // Keeps the Clear mode inside this block; without the restore, whatever is painted next would
    // erase too.
    p.save();
    // Cleared, whatever the colour: the mark shows what lies under the symbol.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(color, b.s * w * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(b.at(x + w / 2, y + w * 0.32), b.at(x + w / 2, y + w * 0.56));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(b.at(x + w / 2, y + w * 0.72), b.s * w * 0.065, b.s * w * 0.065);
    p.restore();
}

void quote(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Two equal marks, the second 0.38 further right. Each is a round blob with a curved tail that
    // starts at the blob's left edge and reaches 0.3 across.
    for (qreal x : {0.16, 0.54}) {
        p.drawEllipse(b.part(x, 0.3, 0.28, 0.28));
        QPainterPath tail(b.at(x, 0.44));
        tail.quadTo(b.at(x, 0.16), b.at(x + 0.3, 0.14));
        tail.lineTo(b.at(x + 0.3, 0.22));
        tail.quadTo(b.at(x + 0.1, 0.26), b.at(x + 0.12, 0.44));
        tail.closeSubpath();
        p.drawPath(tail);
    }
}

void ladybug(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b.part(0.2, 0.26, 0.6, 0.66));
    p.drawArc(b.part(0.34, 0.1, 0.32, 0.3), 0, 180 * 16);
    p.drawLine(b.at(0.5, 0.26), b.at(0.5, 0.92));
    p.drawLine(b.at(0.36, 0.14), b.at(0.26, 0.04));
    p.drawLine(b.at(0.64, 0.14), b.at(0.74, 0.04));
    for (auto [x, y] : {std::pair{0.36, 0.48}, {0.64, 0.48}, {0.38, 0.7}, {0.62, 0.7}})
        dot(p, b, x, y, 0.05, color);
}

void bookWithCharacter(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b.part(0.16, 0.08, 0.7, 0.84), b.s * 0.06, b.s * 0.06);
    p.drawLine(b.at(0.28, 0.08), b.at(0.28, 0.92));
    // An "A" on the cover.
    p.drawPolyline(QPolygonF({b.at(0.42, 0.7), b.at(0.57, 0.28), b.at(0.72, 0.7)}));
    // The crossbar ends on the legs of the "A": 0.56 is a third of the way up from 0.7 to 0.28,
    // where the left leg is at 0.42 + 0.15 / 3 = 0.47.
    p.drawLine(b.at(0.47, 0.56), b.at(0.67, 0.56));
}

void desktop(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b.part(0.06, 0.12, 0.88, 0.58), b.s * 0.06, b.s * 0.06);
    // The stand begins at the lower edge of the screen, 0.12 + 0.58 = 0.7.
    p.drawLine(b.at(0.5, 0.7), b.at(0.5, 0.86));
    p.drawLine(b.at(0.32, 0.88), b.at(0.68, 0.88));
}

void drive(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b.part(0.06, 0.3, 0.88, 0.42), b.s * 0.1, b.s * 0.1);
    // 0.51 is the middle of the case, 0.3 + 0.42 / 2; the line beside the dot shares it.
    dot(p, b, 0.76, 0.51, 0.055, color);
    p.drawLine(b.at(0.2, 0.51), b.at(0.44, 0.51));
}

void clockWithBadge(QPainter& p, const Box& b, const QColor& color) {
    p.setPen(line(b, color, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b.part(0.04, 0.1, 0.72, 0.72));
    // The hands meet at (0.4, 0.46), the centre of the dial. The dial ends at x 0.76, which leaves
    // the strip on the right for the mark.
    p.drawPolyline(QPolygonF({b.at(0.4, 0.26), b.at(0.4, 0.46), b.at(0.54, 0.56)}));
    exclamation(p, b, 0.88, 0.5, 0.98, color);
}

void lockWithWarning(QPainter& p, const Box& b, const QColor& color) {
    padlock(p, b, color, 0.06, 0.08, 0.56);
    // Drawn second, so it lies on top where its box, starting at 0.5, overlaps the padlock's body,
    // which ends at 0.62.
    warningTriangle(p, b, color, 0.5, 0.5, 0.48);
}

void magnifiedWaveform(QPainter& p, const Box& b, const QColor& color) {
    waveformBars(p, b, color, 0.08, 0.5, 0.4, 0.6);
    p.setPen(line(b, color, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b.part(0.5, 0.5, 0.3, 0.3));
    // The handle starts on the lens: centre 0.65 and radius 0.15 put its lower right point at
    // about 0.756.
    p.drawLine(b.at(0.76, 0.76), b.at(0.94, 0.94));
}

const std::map<QString, Draw>& painters() {
    // Built on the first call and kept for the life of the program. The entries capture nothing,
    // so one table serves all icons.
    static const std::map<QString, Draw> all = {
        {QStringLiteral("waveform.slash"),
         [](QPainter& p, const Box& b, const QColor& c) {
             waveformBars(p, b, c, 0.12, 0.76, 0.5, 0.8);
             p.setPen(line(b, c));
             p.drawLine(b.at(0.1, 0.1), b.at(0.9, 0.9));
         }},
        {QStringLiteral("internaldrive"), drive},
        {QStringLiteral("chevron.up"),
         [](QPainter& p, const Box& b, const QColor& c) {
             p.setPen(line(b, c, 0.12));
             p.drawPolyline(QPolygonF({b.at(0.2, 0.64), b.at(0.5, 0.34), b.at(0.8, 0.64)}));
         }},
        {QStringLiteral("chevron.down"),
         [](QPainter& p, const Box& b, const QColor& c) {
             p.setPen(line(b, c, 0.12));
             p.drawPolyline(QPolygonF({b.at(0.2, 0.36), b.at(0.5, 0.66), b.at(0.8, 0.36)}));
         }},
        {QStringLiteral("exclamationmark.bubble"),
         [](QPainter& p, const Box& b, const QColor& c) {
             speechBubble(p, b, c);
             exclamation(p, b, 0.5, 0.22, 0.64, c);
         }},
        {QStringLiteral("quote.opening"), quote},
        {QStringLiteral("arrow.triangle.2.circlepath"), circlingArrows},
        {QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"),
         [](QPainter& p, const Box& b, const QColor& c) {
             circlingArrows(p, b, c);
             exclamation(p, b, 0.5, 0.32, 0.7, c);
         }},
        {QStringLiteral("clock.badge.exclamationmark"), clockWithBadge},
        {QStringLiteral("ellipsis.circle"),
         [](QPainter& p, const Box& b, const QColor& c) {
             circle(p, b, c);
             for (qreal x : {0.3, 0.5, 0.7}) dot(p, b, x, 0.5, 0.06, c);
         }},
        {QStringLiteral("ellipsis"),
         [](QPainter& p, const Box& b, const QColor& c) {
             for (qreal x : {0.2, 0.5, 0.8}) dot(p, b, x, 0.5, 0.085, c);
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](QPainter& p, const Box& b, const QColor& c) {
             warningTriangle(p, b, c, 0.04, 0.08, 0.92);
         }},
        {QStringLiteral("lock.trianglebadge.exclamationmark"), lockWithWarning},
        {QStringLiteral("equal.circle"),
         [](QPainter& p, const Box& b, const QColor& c) {
             circle(p, b, c);
             // Both strokes use the pen that circle() has left set.
             p.drawLine(b.at(0.32, 0.42), b.at(0.68, 0.42));
             p.drawLine(b.at(0.32, 0.58), b.at(0.68, 0.58));
         }},
        {QStringLiteral("play.fill"),
         [](QPainter& p, const Box& b, const QColor& c) {
             // An outline in the fill colour with round joins softens the corners of the triangle.
             p.setPen(QPen(c, b.s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.setBrush(c);
             p.drawPolygon(QPolygonF({b.at(0.24, 0.12), b.at(0.86, 0.5), b.at(0.24, 0.88)}));
         }},
        {QStringLiteral("plus"),
         [](QPainter& p, const Box& b, const QColor& c) {
             p.setPen(line(b, c, 0.11));
             p.drawLine(b.at(0.5, 0.14), b.at(0.5, 0.86));
             p.drawLine(b.at(0.14, 0.5), b.at(0.86, 0.5));
         }},
        {QStringLiteral("ladybug"), ladybug},
        {QStringLiteral("arrow.clockwise"),
         [](QPainter& p, const Box& b, const QColor& c) {
             p.setPen(line(b, c));
             p.setBrush(Qt::NoBrush);
             // The arc runs counterclockwise from 100 to 390 degrees, leaving a gap between 30 and
             // 100. The arrowhead sits near its start at the top and points right, across the gap,
             // which reads as clockwise.
             p.drawArc(b.part(0.14, 0.14, 0.72, 0.72), 100 * 16, 290 * 16);
             p.drawPolyline(QPolygonF({b.at(0.46, 0.04), b.at(0.6, 0.15), b.at(0.46, 0.27)}));
         }},
        {QStringLiteral("character.book.closed"), bookWithCharacter},
        {QStringLiteral("desktopcomputer"), desktop},
        {QStringLiteral("waveform.badge.magnifyingglass"), magnifiedWaveform},
    };
    return all;
}

}  // namespace

QIcon icon(const QString& name, const QColor& color, int pixels) {
    const auto found = painters().find(name);
    // The table wins over RequestSymbols, so an entry added here replaces a symbol of the same
    // name there.
    if (found == painters().end()) return RequestSymbols::icon(name, color, pixels);
    // The lambda refers to locals and parameters of this call, so it is valid only until icon()
    // returns.
    return SymbolIcon::drawn(pixels, [&](QPainter& p, qreal size) {
        found->second(p, Box{size}, color);
        return true;
    });
}

}  // namespace orvel::HistorySymbols
