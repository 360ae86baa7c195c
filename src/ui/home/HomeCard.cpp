/*
 * Paints a rounded card and turns a left-button release on it into clicked(). Drawing and hit
 * testing both take their path from shape(), so what is painted is exactly what answers. The
 * content goes into column_, the layout the constructor installs on the card.
 */
#include "HomeCard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

HomeCard::HomeCard(int radius, int padding, int spacing, QWidget* parent)
    : QWidget(parent), radius_(radius), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    // Full width; as tall as its wrapped texts need at that width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void HomeCard::setClickable(bool on) {
    clickable_ = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QPainterPath HomeCard::shape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    return path;
}

void HomeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape(), OrvelPalette::of(this).color(PaletteRole::card));
}

void HomeCard::mouseReleaseEvent(QMouseEvent* event) {
    // The release position counts, in the same widget coordinates as shape(): letting go off the
    // card or in a cut-off corner goes to QWidget instead.
    if (clickable_ && event->button() == Qt::LeftButton && shape().contains(event->position())) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace orvel
