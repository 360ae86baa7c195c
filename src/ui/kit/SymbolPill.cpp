/*
 * Draws a capsule-shaped button holding an optional symbol followed by optional text, in the
 * colours and insets of a Look. sizeHint() and paintEvent() work out the content width in the same
 * way and must be changed together, or the content no longer fits its insets. Colours are looked
 * up from the widget's scheme on each paint, so nothing is cached that a palette change could make
 * stale.
 */
#include "SymbolPill.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/OrvelTypography.h"

namespace orvel {

namespace {

QPainterPath pillCapsule(const QRect& rect) {
    // The half-pixel inset keeps a 1-pixel outline inside the widget. A rectangle 36 high gives a
    // box 35 high with end radii of 17.5.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    return path;
}

}  // namespace

SymbolPill::Look SymbolPill::primary() {
    return {.fill = PaletteRole::inverse,
            .fillAlpha = 1.0,
            .ink = PaletteRole::onInverse,
            .insetX = 22,
            .insetY = 8,
            .spacing = 6,
            .pressedOpacity = 0.8};
}

SymbolPill::Look SymbolPill::outline() {
    return {.fill = PaletteRole::window,
            .fillAlpha = 1.0,
            .ink = PaletteRole::ink,
            .stroke = PaletteRole::ink,
            .insetX = 18,
            .insetY = 10,
            .spacing = 6,
            .pressedOpacity = 0.75};
}

SymbolPill::SymbolPill(const QString& text, const QString& symbol, Symbols symbols, Look look,
                       QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), symbols_(symbols), look_(look) {
    setText(text);
    setFont(OrvelTypography::supportingSemibold());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SymbolPill::setLook(const Look& look) {
    look_ = look;
    // Insets and spacing feed sizeHint(), so the layout must ask for it again; update() alone
    // would only repaint.
    updateGeometry();
    update();
}

void SymbolPill::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

QColor SymbolPill::roleColor(PaletteRole role, double alpha) const {
    QColor c = OrvelPalette::of(this).color(role);
    // Scales the role's own alpha, so a translucent role stays translucent at alpha 1.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

QColor SymbolPill::inkColor() const {
    return roleColor(look_.ink);
}

QColor SymbolPill::fillColor() const {
    return roleColor(look_.fill, look_.fillAlpha);
}

QIcon SymbolPill::symbolIcon() const {
    if (symbol_.isEmpty() || !symbols_) return {};
    return symbols_(symbol_, inkColor(), symbolSize());
}

int SymbolPill::symbolSize() const {
    // The symbol is a square as high as the font's ascent, and takes no room when there is none.
    return symbol_.isEmpty() ? 0 : QFontMetrics(font()).ascent();
}

QSize SymbolPill::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // The gap counts only between a symbol and a text. With a symbol of 14, a text of 60, spacing
    // 6 and insetX 18 the width is 14 + 6 + 60 + 36 = 116.
    const int gap = !symbol_.isEmpty() && textWidth > 0 ? look_.spacing : 0;
    return {symbolSize() + gap + textWidth + 2 * look_.insetX, metrics.height() + 2 * look_.insetY};
}

void SymbolPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled takes precedence over pressed. The painter's opacity multiplies with the alpha of
    // each colour drawn.
    p.setOpacity(!isEnabled() ? 0.4 : isDown() ? look_.pressedOpacity : 1.0);
    const QPainterPath capsule = pillCapsule(rect());
    if (look_.fillAlpha > 0) p.fillPath(capsule, fillColor());
    if (look_.stroke) p.strokePath(capsule, QPen(roleColor(*look_.stroke), 1.0));

    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int icon = symbolSize();
    const int gap = icon > 0 && textWidth > 0 ? look_.spacing : 0;
    // Centres the content. At the hinted width of 116 with 80 of content, x is 18, the inset
    // again; extra width is shared between both sides.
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

bool SymbolPill::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel against the painted capsule, so a click in a corner outside
    // the rounded ends does not press the button.
    return pillCapsule(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

}  // namespace orvel
