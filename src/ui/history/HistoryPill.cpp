/*
 * Draws a button as a symbol and a text, centred together on a capsule, and sizes it from the same
 * font measurements. sizeHint() and paintEvent() each work out symbol size, gap and text width, so
 * a change to one has to be made in the other too. setLook() and setSymbol() can change those
 * widths and therefore ask for a new layout as well as a repaint. Colours are looked up through
 * HistoryInk while drawing.
 */
#include "HistoryPill.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/history/HistoryInk.h"
#include "ui/history/HistorySymbols.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

namespace {

// Half a pixel in on each side, so that a 1-pixel pen centred on the path stays inside the widget.
// For a rect of 100 by 33 the box is 99 by 32 and the radius 16.
QPainterPath pillCapsule(const QRect& rect) {
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    return path;
}

}  // namespace

HistoryPill::Look HistoryPill::primary() {
    return {.fill = PaletteRole::inverse,
            .fillAlpha = 1.0,
            .ink = PaletteRole::onInverse,
            .insetX = 22,
            .insetY = 8,
            .spacing = 6,
            .pressedOpacity = 0.8};
}

HistoryPill::Look HistoryPill::outline() {
    return {.fill = PaletteRole::window,
            .fillAlpha = 1.0,
            .ink = PaletteRole::ink,
            .stroke = PaletteRole::ink,
            .insetX = 18,
            .insetY = 10,
            .spacing = 6,
            .pressedOpacity = 0.75};
}

HistoryPill::HistoryPill(const QString& text, const QString& symbol, Look look, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), look_(look) {
    setText(text);
    setFont(OrvelTypography::supportingSemibold());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void HistoryPill::setLook(const Look& look) {
    look_ = look;
    updateGeometry();
    update();
}

void HistoryPill::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

QColor HistoryPill::inkColor() const {
    return HistoryInk::of(this, look_.ink);
}

QIcon HistoryPill::symbolIcon() const {
    if (symbol_.isEmpty()) return {};
    return HistorySymbols::icon(symbol_, inkColor(), symbolSize());
}

// Follows the font's ascent; 0 without a symbol, which paintEvent() takes as no symbol and no gap.
int HistoryPill::symbolSize() const {
    return symbol_.isEmpty() ? 0 : QFontMetrics(font()).ascent();
}

// With insetX 18 and spacing 6, a symbol of 12 and a text of 40 give 12 + 6 + 40 + 36 = 94;
// without the text the gap goes too, leaving 48.
QSize HistoryPill::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int gap = !symbol_.isEmpty() && textWidth > 0 ? look_.spacing : 0;
    return {symbolSize() + gap + textWidth + 2 * look_.insetX, metrics.height() + 2 * look_.insetY};
}

void HistoryPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so it wins over pressed.
    p.setOpacity(!isEnabled() ? 0.4 : isDown() ? look_.pressedOpacity : 1.0);
    const QPainterPath capsule = pillCapsule(rect());
    if (look_.fillAlpha > 0) p.fillPath(capsule, HistoryInk::of(this, look_.fill, look_.fillAlpha));
    if (look_.stroke) p.strokePath(capsule, QPen(HistoryInk::of(this, *look_.stroke), 1.0));

    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int icon = symbolSize();
    const int gap = icon > 0 && textWidth > 0 ? look_.spacing : 0;
    int x = (width() - (icon + gap + textWidth)) / 2;
    if (icon > 0) {
        p.drawPixmap(x, (height() - icon) / 2, symbolIcon().pixmap(icon, icon));
        x += icon + gap;
    }
    if (textWidth > 0) {
        p.setPen(inkColor());
        p.setFont(font());
        p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

bool HistoryPill::hitButton(const QPoint& pos) const {
    // Tests the centre of the clicked pixel, not its top left corner.
    return pillCapsule(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

}  // namespace orvel
