/*
 * Draws the request symbols with QPainter, in fractions of the side s, so that one description
 * serves whatever size is asked for. icon() hands SymbolIcon::drawn a painter function that picks
 * the drawing by name and answers false for a name it has none for. A null result then sends the
 * name on to the kit's own symbols.
 */
#include "RequestSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/kit/SymbolIcon.h"
#include "ui/overlay/OverlaySymbol.h"

namespace orvel::RequestSymbols {

namespace {

void mic(QPainter& p, qreal s, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The corner radius 0.16 is half the width 0.32, which rounds both ends into half circles.
    p.drawRoundedRect(QRectF(s * 0.34, s * 0.06, s * 0.32, s * 0.54), s * 0.16, s * 0.16);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. Starting at
    // 180 degrees and sweeping 180 draws the lower half, whose lowest point, 0.2 + 0.54 = 0.74, is
    // where the stem below begins.
    p.drawArc(QRectF(s * 0.22, s * 0.2, s * 0.56, s * 0.54), 180 * 16, 180 * 16);
    p.drawLine(QPointF(s * 0.5, s * 0.74), QPointF(s * 0.5, s * 0.9));
    p.drawLine(QPointF(s * 0.36, s * 0.92), QPointF(s * 0.64, s * 0.92));
}

void waveform(QPainter& p, qreal s, const QColor& color) {
    p.setPen(QPen(color, s * 0.1, Qt::SolidLine, Qt::RoundCap));
    const qreal heights[] = {0.25, 0.55, 0.8, 0.45, 0.65, 0.3};
    for (int i = 0; i < 6; ++i) {
        // Six bars 0.152 apart run from 0.12 to 0.12 + 5 * 0.152 = 0.88, leaving equal margins.
        // Each is centred on the middle line: at s = 100 the first reaches from y = 37.5 to 62.5.
        const qreal x = s * (0.12 + i * 0.152);
        const qreal h = s * heights[i] / 2.0;
        p.drawLine(QPointF(x, s * 0.5 - h), QPointF(x, s * 0.5 + h));
    }
}

void arrowUpCircle(QPainter& p, qreal s, const QColor& color) {
    p.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    p.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.3));
    p.drawPolyline(QPolygonF({{s * 0.33, s * 0.46}, {s * 0.5, s * 0.29}, {s * 0.67, s * 0.46}}));
}

void docOnDoc(QPainter& p, qreal s, const QColor& color) {
    p.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawRoundedRect(QRectF(s * 0.3, s * 0.08, s * 0.56, s * 0.64), s * 0.1, s * 0.1);
    // An open path for the part of the rear sheet that the front one leaves visible. Its ends stop
    // 0.1 short of the front sheet: at x = 0.2 before the left edge 0.3, and at y = 0.82 below the
    // bottom edge 0.72.
    QPainterPath back(QPointF(s * 0.2, s * 0.28));
    back.lineTo(s * 0.14, s * 0.28);
    back.lineTo(s * 0.14, s * 0.92);
    back.lineTo(s * 0.66, s * 0.92);
    back.lineTo(s * 0.66, s * 0.82);
    p.drawPath(back);
}

}  // namespace

QIcon icon(const QString& name, const QColor& color, int pixels) {
    const QIcon own = SymbolIcon::drawn(pixels, [&](QPainter& p, qreal s) {
        if (name == QLatin1String("mic.fill")) {
            mic(p, s, color);
        } else if (name == QLatin1String("stop.fill")) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(s * 0.16, s * 0.16, s * 0.68, s * 0.68), s * 0.12, s * 0.12);
        } else if (name == QLatin1String("waveform")) {
            waveform(p, s, color);
        } else if (name == QLatin1String("arrow.up.circle")) {
            arrowUpCircle(p, s, color);
        } else if (name == QLatin1String("doc.on.doc")) {
            docOnDoc(p, s, color);
        } else if (name == QLatin1String("xmark")) {
            OverlaySymbol::paint(p, name, QRectF(0, 0, s, s), color, s * 0.8);
        } else {
            return false;
        }
        return true;
    });
    return own.isNull() ? SymbolIcon::icon(name, color, pixels) : own;
}

}  // namespace orvel::RequestSymbols
