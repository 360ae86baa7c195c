/*
 * Paints the rounded background of an overlay window with a strip growing over it from the left,
 * and hands a press that reaches the background to a clickable child under the pointer.
 */
#include "FirstMouseView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "OverlayPanel.h"

namespace orvel {

FirstMouseView::FirstMouseView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void FirstMouseView::setBackground(const QColor& color, qreal cornerRadius) {
    background_ = color;
    radius_ = cornerRadius;
    update();
}

void FirstMouseView::setFill(const QColor& color, qreal width) {
    // The progress timer calls this on every tick, so an unchanged fill must not cost a repaint.
    if (fill_ == color && fillWidth_ == width) return;
    fill_ = color;
    fillWidth_ = width;
    update();
}

void FirstMouseView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(shape, background_);
    if (fillWidth_ > 0) {
        // The strip is a plain rectangle; without the clip its square corners would stick out of
        // the rounded ones.
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, fillWidth_, height()), fill_);
    }
}

void FirstMouseView::mousePressEvent(QMouseEvent* event) {
    // Buttons take their own presses; one that reached the background is looked up among the
    // direct children only, topmost first.
    event->accept();
    const QObjectList& kids = children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w->isHidden() || !w->geometry().contains(event->position().toPoint())) continue;
        // A child that is not clickable does not end the search, so a button beneath it still gets
        // the press.
        if (OverlayPanel::isClickable(w)) {
            OverlayPanel::press(w);
            return;
        }
    }
}

}  // namespace orvel
