/*
 * Paints a text button as a capsule and limits its clicks to that shape. A button holds either
 * fixed colours or palette roles; resolved() turns roles into colours at each paint, so none are
 * stored. Painting and hit testing share capsule(), which keeps the picture and the clickable area
 * the same.
 */
#include "CapsuleButton.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "ui/kit/OrvelTypography.h"

namespace orvel {

CapsuleButton::CapsuleButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(text);
    setFont(OrvelTypography::supportingSemibold());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CapsuleButton::CapsuleButton(const QString& text, Tones tones, QWidget* parent)
    : CapsuleButton(text,
                    Look{{}, {}, std::nullopt, tones.insetX, tones.insetY, tones.pressedOpacity},
                    parent) {
    // The delegated constructor has already put the insets and the pressed opacity into look_, so
    // sizeHint() needs no palette; only the colours wait for resolved().
    tones_ = tones;
}

CapsuleButton::Look CapsuleButton::resolved() const {
    if (!tones_) return look_;
    const OrvelPalette& scheme = OrvelPalette::of(this);
    Look look = look_;
    look.fill = scheme.color(tones_->fill);
    look.ink = scheme.color(tones_->ink);
    if (tones_->stroke) look.stroke = scheme.color(*tones_->stroke);
    return look;
}

QSize CapsuleButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * look_.insetX,
            metrics.height() + 2 * look_.insetY};
}

QSize CapsuleButton::minimumSizeHint() const {
    return sizeHint();
}

QPainterPath CapsuleButton::capsule() const {
    // Inset by half the outline so that it is drawn inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends full semicircles: a button 32 pixels high gives a box of 31
    // and a radius of 15.5.
    const qreal radius = box.height() / 2.0;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    // Drawn whole into a layer first, so that the pressed opacity applies to the button as one
    // picture rather than to the capsule and the text one over the other.
    const Look look = resolved();
    const qreal ratio = devicePixelRatioF();
    // The layer has device pixels, so text stays sharp on scaled screens; at ratio 2, a 100 by 32
    // button gets 200 by 64.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = capsule();
        painter.fillPath(path, look.fill);
        if (look.stroke) painter.strokePath(path, QPen(*look.stroke, 1.0));
        painter.setPen(look.ink);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    QPainter painter(this);
    painter.setOpacity(isDown() ? look.pressedOpacity : 1.0);
    painter.drawImage(QPoint(0, 0), layer);
}

bool CapsuleButton::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel, not its top left corner.
    return capsule().contains(QPointF(pos) + QPointF(0.5, 0.5));
}

}  // namespace orvel
