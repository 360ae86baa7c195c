/*
 * Paints small symbols with QPainter strokes and fills, picked by comparing the name with fixed
 * strings. Every coordinate and pen width is a fraction of s, so a shape keeps its proportions at
 * any size. The filled symbols paint a solid shape first and then their mark over it in the
 * knockout colour.
 */
#include "CorrectionSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/kit/OrvelPalette.h"
#include "ui/kit/SymbolIcon.h"

namespace orvel::CorrectionSymbols {

QIcon icon(const QString& name, const QColor& color, int pixels) {
    // The mark cut into a filled symbol, in the sheet's light scheme.
    const QColor knockout = OrvelPalette::light().color(PaletteRole::onAccent);
    // The name and both colours are captured by value, so the callback does not depend on the
    // caller's references.
    return SymbolIcon::drawn(pixels, [name, color, knockout](QPainter& p, qreal s) {
        QPen pen(color, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // The outlined circle's stroke reaches 0.055 beyond this box, from 0.045 to 0.955 of s, so
        // it is not cut at the edge.
        const QRectF box(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
        if (name == QLatin1String("xmark")) {
            p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
            p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        } else if (name == QLatin1String("circle")) {
            p.drawEllipse(box);
        } else if (name == QLatin1String("checkmark.circle.fill")) {
            // Without a pen the disc ends exactly at the box instead of growing by half a stroke.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(box);
            p.setPen(QPen(knockout, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.45, s * 0.66),
                                      QPointF(s * 0.7, s * 0.36)}));
        } else if (name == QLatin1String("arrow.right")) {
            p.drawLine(QPointF(s * 0.15, s * 0.5), QPointF(s * 0.85, s * 0.5));
            p.drawPolyline(QPolygonF({QPointF(s * 0.55, s * 0.22), QPointF(s * 0.85, s * 0.5),
                                      QPointF(s * 0.55, s * 0.78)}));
        } else if (name == QLatin1String("lock.fill")) {
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree from three o'clock, so this is the
            // upper half. Its ends lie at 0.37 and the round caps carry them to 0.425, just into
            // the body that starts at 0.42.
            p.drawArc(QRectF(s * 0.3, s * 0.12, s * 0.4, s * 0.5), 0, 180 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(s * 0.2, s * 0.42, s * 0.6, s * 0.46), s * 0.08, s * 0.08);
        } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPolygon(QPolygonF({QPointF(s * 0.5, s * 0.08), QPointF(s * 0.94, s * 0.88),
                                     QPointF(s * 0.06, s * 0.88)}));
            p.setPen(QPen(knockout, s * 0.1, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.5, s * 0.36), QPointF(s * 0.5, s * 0.6));
            // The round cap turns the point into a dot as wide as the pen.
            p.drawPoint(QPointF(s * 0.5, s * 0.75));
        } else if (name == QLatin1String("info.circle.fill")) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(box);
            p.setPen(QPen(knockout, s * 0.1, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.5, s * 0.46), QPointF(s * 0.5, s * 0.72));
            p.drawPoint(QPointF(s * 0.5, s * 0.3));
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace orvel::CorrectionSymbols
