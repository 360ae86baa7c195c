/*
 * Turns a left press into clicked(). Other buttons are accepted too, so they don't reach the
 * parent widget.
 */
#include "NeedKeyHitView.h"

#include <QMouseEvent>

namespace orvel {

NeedKeyHitView::NeedKeyHitView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void NeedKeyHitView::press() {
    emit clicked();
}

void NeedKeyHitView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) press();
}

}  // namespace orvel
