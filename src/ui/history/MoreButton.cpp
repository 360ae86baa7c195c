/*
 * Paints a tool button by hand as a translucent disc with a centred symbol, asking for its colours
 * again at each paint instead of keeping them.
 */
#include "MoreButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/history/HistoryInk.h"
#include "ui/history/HistorySymbols.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

MoreButton::MoreButton(QWidget* parent) : QToolButton(parent) {
    setFont(OrvelTypography::supportingSemibold());
    setFixedSize(26, 26);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
}

QColor MoreButton::inkColor() const {
    return HistoryInk::of(this, PaletteRole::ink);
}

void MoreButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isDown() ? 0.75 : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(HistoryInk::of(this, PaletteRole::ink, 0.06));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // The symbol is as tall as the font's ascent, so another font also resizes it; a side of 12
    // starts at (26 - 12) / 2 = 7.
    const int side = QFontMetrics(font()).ascent();
    p.drawPixmap(
        (width() - side) / 2, (height() - side) / 2,
        HistorySymbols::icon(QStringLiteral("ellipsis"), inkColor(), side).pixmap(side, side));
}

}  // namespace orvel
