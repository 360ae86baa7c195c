/*
 * Draws a row of level bars inside a translucent rounded capsule with a soft shadow, all painted
 * by hand. setBars replaces the values and asks for a new layout and repaint; sizeHint and
 * paintEvent share the same constants, so the bars fit the space that was asked for.
 */
#include "MicStepMeter.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

constexpr int kBarWidth = 9;
constexpr int kGap = 5;
constexpr int kInsetX = 28;
constexpr int kInsetY = 18;
constexpr int kTallest = 56;
constexpr int kShadow = 12;  // room for the shadow around the capsule

}  // namespace

MicStepMeter::MicStepMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("micMeter"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MicStepMeter::setBars(const QList<double>& bars) {
    bars_ = bars;
    // The size hint grows with the list once it passes 16 bars, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize MicStepMeter::sizeHint() const {
    // Room for 16 bars is kept even when the list is empty, so the capsule does not start out
    // collapsed. With 16 bars the width is 144 + 75 + 56 = 275, plus 24 for the shadow, 299 in
    // all.
    const int count = int(std::max<qsizetype>(bars_.size(), 16));
    const int width = count * kBarWidth + (count - 1) * kGap + 2 * kInsetX;
    return {width + 2 * kShadow, kTallest + 2 * kInsetY + 2 * kShadow};
}

void MicStepMeter::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The capsule sits 4 pixels above centre, leaving 8 pixels over it and 16 under it for the
    // lowered shadow.
    const QRectF capsule = QRectF(rect()).adjusted(kShadow, kShadow - 4, -kShadow, -kShadow - 4);
    const qreal radius = capsule.height() / 2;
    // A soft shadow 4 pixels down, then the capsule of light material.
    for (int i = kShadow; i > 0; i -= 3) {
        // The layers run from widest to narrowest and their alpha rises as they shrink: i = 12, 9,
        // 6, 3 gives 0, 2, 5, 7. Overlapping, they darken towards the capsule.
        QColor shade(0, 0, 0, int(255 * 0.08 * (1.0 - double(i) / kShadow) / 2));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        const QRectF spread = capsule.adjusted(-i / 2.0, -i / 2.0 + 4, i / 2.0, i / 2.0 + 4);
        p.drawRoundedRect(spread, spread.height() / 2, spread.height() / 2);
    }
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRoundedRect(capsule, radius, radius);

    qreal x = capsule.left() + kInsetX;
    const qreal middle = capsule.center().y();
    for (double v : bars_) {
        const qreal h = barHeight(v);
        const QRectF bar(x, middle - h / 2, kBarWidth, h);
        // The threshold picks only the colour; the height comes from barHeight, centred on the
        // middle line.
        p.setBrush(v > kBlueAbove ? QColor::fromRgbF(0.2f, 0.48f, 0.98f)
                                  : QColor::fromRgbF(1, 1, 1, 0.72f));
        p.drawRoundedRect(bar, kBarWidth / 2.0, kBarWidth / 2.0);
        x += kBarWidth + kGap;
    }
}

}  // namespace orvel
