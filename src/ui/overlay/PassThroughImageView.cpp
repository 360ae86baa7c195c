/*
 * Keeps the last symbol, colour and size it was given and hands them to the shared symbol drawing
 * on each repaint, fitted to the widget's current rectangle.
 */
#include "PassThroughImageView.h"

#include <QPainter>

#include "OverlaySymbol.h"

namespace orvel {

PassThroughImageView::PassThroughImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void PassThroughImageView::setSymbol(const QString& name, const QColor& color, qreal size) {
    symbol_ = name;
    color_ = color;
    size_ = size;
    update();
}

void PassThroughImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    OverlaySymbol::paint(p, symbol_, rect(), color_, size_);
}

}  // namespace orvel
