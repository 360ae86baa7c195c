/*
 * Draws a small set of named symbols as vector shapes in one colour. icon() hands
 * SymbolIcon::drawn a callback that compares the name and calls the matching helper; the helpers
 * work in fractions of the side s, so a shape keeps its proportions at any size. check() serves
 * both the bare tick and the one cut out of the disc.
 */
#include "SetupStepSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/kit/SymbolIcon.h"

namespace orvel::SetupStepSymbols {

namespace {

QPen stroke(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void chevronLeft(QPainter& p, qreal s, const QColor& color) {
    p.setPen(stroke(color, s * 0.12));
    p.drawPolyline(QPolygonF({{s * 0.62, s * 0.2}, {s * 0.34, s * 0.5}, {s * 0.62, s * 0.8}}));
}

void check(QPainter& p, const QRectF& box, const QColor& color, qreal width) {
    p.setPen(stroke(color, width));
    p.setBrush(Qt::NoBrush);
    // One side scales both axes, so the box has to be square. The line width is passed apart
    // because the box may be only part of the symbol.
    const qreal s = box.width();
    p.drawPolyline(QPolygonF({box.topLeft() + QPointF(s * 0.2, s * 0.52),
                              box.topLeft() + QPointF(s * 0.42, s * 0.72),
                              box.topLeft() + QPointF(s * 0.8, s * 0.3)}));
}

// A filled disc with a mark cut out of it in the background (drawn transparent).
void filledCircle(QPainter& p, qreal s, const QColor& color, bool cross) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    // Clear wipes whatever the pen covers to transparent, so the black below only gives a shape.
    // The mode has to be set back, or later drawing would erase as well.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // For s = 100 the tick's box is 64 wide from (18, 18), which puts its low corner at (44.88,
    // 64.08).
    const QRectF inner(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
    if (cross) {
        p.setPen(stroke(Qt::black, s * 0.11));
        p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
    } else {
        check(p, inner, Qt::black, s * 0.11);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void lock(QPainter& p, qreal s, const QColor& color) {
    p.setPen(stroke(color, s * 0.11));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle(QPointF(s * 0.3, s * 0.48));
    shackle.lineTo(s * 0.3, s * 0.32);
    // Half an ellipse from its left end over the top to its right end; the minus makes the sweep
    // clockwise.
    shackle.arcTo(QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.42), 180, -180);
    shackle.lineTo(s * 0.7, s * 0.48);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Drawn last so that the body, from 0.44 down, covers the shackle's ends at 0.48.
    p.drawRoundedRect(QRectF(s * 0.18, s * 0.44, s * 0.64, s * 0.5), s * 0.1, s * 0.1);
}

void laptop(QPainter& p, qreal s, const QColor& color) {
    p.setPen(stroke(color, s * 0.09));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.18, s * 0.2, s * 0.64, s * 0.46), s * 0.05, s * 0.05);
    p.drawLine(QPointF(s * 0.04, s * 0.8), QPointF(s * 0.96, s * 0.8));
}

}  // namespace

QIcon icon(const QString& name, const QColor& color, int pixels) {
    return SymbolIcon::drawn(pixels, [&](QPainter& p, qreal s) {
        if (name == QLatin1String("chevron.left")) {
            chevronLeft(p, s, color);
        } else if (name == QLatin1String("checkmark.circle.fill")) {
            filledCircle(p, s, color, false);
        } else if (name == QLatin1String("xmark.circle.fill")) {
            filledCircle(p, s, color, true);
        } else if (name == QLatin1String("lock.fill")) {
            lock(p, s, color);
        } else if (name == QLatin1String("laptopcomputer")) {
            laptop(p, s, color);
        } else if (name == QLatin1String("checkmark")) {
            check(p, QRectF(0, 0, s, s), color, s * 0.12);
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace orvel::SetupStepSymbols
