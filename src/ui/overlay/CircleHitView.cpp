/*
 * Paints a round, filled button with a symbol inside and turns a left press into clicked(). The
 * setters keep the new look and ask for a repaint; press() is where the signal is emitted, and it
 * stays silent while clicks are off.
 */
#include "CircleHitView.h"

#include <QMouseEvent>
#include <QPainter>

#include "OverlaySymbol.h"

namespace orvel {

CircleHitView::CircleHitView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void CircleHitView::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void CircleHitView::setSymbol(const QString& symbol, const QColor& color) {
    symbol_ = symbol;
    symbolColor_ = color;
    update();
}

void CircleHitView::setAppearsEnabled(bool appears) {
    appearsEnabled_ = appears;
    update();
}

void CircleHitView::press() {
    if (clickEnabled_) emit clicked();
}

void CircleHitView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = fill_;
    // Fading scales the fill's own alpha: a fill of 0.16 is drawn at 0.072. The symbol keeps its
    // full colour.
    fill.setAlphaF(fill_.alphaF() * (appearsEnabled_ ? 1.0 : 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    OverlaySymbol::paint(p, symbol_, QRectF(rect()).adjusted(8, 8, -8, -8), symbolColor_, 11);
}

void CircleHitView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) press();
}

}  // namespace orvel
