/*
 * Paints a line one pixel thick that expands along its orientation and lets mouse events through
 * to what lies beneath.
 */
#include "Hairline.h"

#include <QPainter>

#include "OrvelPalette.h"

namespace orvel {

Hairline::Hairline(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    setObjectName(QStringLiteral("hairline"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is looked up at each paint, so a repaint uses the current scheme.
    p.fillRect(rect(), OrvelPalette::of(this).color(OrvelPalette::Role::hairline));
}

}  // namespace orvel
