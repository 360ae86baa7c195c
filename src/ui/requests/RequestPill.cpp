/*
 * Draws a capsule button and sizes it from its font, symbol and insets. The size hint and the
 * painting measure the content in the same way, so a change to one must be made in the other.
 * Painting and hit testing share one outline, so clicks in the cut-off corners miss.
 */
#include "RequestPill.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/requests/RequestSymbols.h"

namespace orvel {

namespace {

QPainterPath capsuleOf(const QRect& rect) {
    // A rect of 80 × 24 gives a box of 79 × 23 and a corner radius of 11.5.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    return path;
}

}  // namespace

RequestPill::RequestPill(const QString& text, const QString& symbol, Look look, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), look_(std::move(look)) {
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void RequestPill::setLook(const Look& look) {
    look_ = look;
    // The insets and spacing feed the size hint, so the layout has to ask for it again; a repaint
    // alone would keep the old size.
    updateGeometry();
    update();
}

void RequestPill::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

int RequestPill::symbolSize() const {
    // The symbol is as tall as the font's ascent, so it grows with the text.
    return symbol_.isEmpty() ? 0 : QFontMetrics(font()).ascent();
}

QSize RequestPill::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int gap = !symbol_.isEmpty() && textWidth > 0 ? look_.spacing : 0;
    // A 12 pixel symbol, spacing 6, text 40 wide and insetX 10 give a width of 12 + 6 + 40 + 20 =
    // 78.
    return {symbolSize() + gap + textWidth + 2 * look_.insetX, metrics.height() + 2 * look_.insetY};
}

void RequestPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(!isEnabled() ? 0.4 : isDown() ? look_.pressedOpacity : 1.0);
    p.fillPath(capsuleOf(rect()), look_.fill);

    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int icon = symbolSize();
    const int gap = icon > 0 && textWidth > 0 ? look_.spacing : 0;
    // The content is centred as one block, so extra width beyond the size hint is split between
    // both sides.
    int x = (width() - (icon + gap + textWidth)) / 2;
    if (icon > 0) {
        const QPixmap pixmap =
            RequestSymbols::icon(symbol_, look_.ink, icon).pixmap(icon, icon, QIcon::Normal);
        p.drawPixmap(x, (height() - icon) / 2, pixmap);
        x += icon + gap;
    }
    if (textWidth > 0) {
        p.setPen(look_.ink);
        p.setFont(font());
        p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

bool RequestPill::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel, since a QPoint names its top-left corner.
    return capsuleOf(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

}  // namespace orvel
