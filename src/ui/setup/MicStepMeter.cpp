/*
 * Paints a row of level bars, centred vertically on a translucent capsule with a layered shadow.
 * setBars stores the levels and asks for both a new layout and a repaint, because the widget's
 * width follows the number of bars. sizeHint and paintEvent share the constants below and must
 * agree, or the bars would no longer fit the capsule.
 */
#include "MicStepMeter.h"

#include <QPainter>
#include <QPainterPath>
#include "ui/kit/OrvelPalette.h"

namespace orvel {

namespace {

constexpr int kBarWidth = 9;
constexpr int kGap = 5;
constexpr int kInsetX = 28;
constexpr int kInsetY = 18;
// Equals barHeight(1.0), 14 + 42, so a change to that formula needs a change here too.
constexpr int kTallest = 56;
constexpr int kShadow = 12;  // room for the shadow around the capsule

}  // namespace

MicStepMeter::MicStepMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("micMeter"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MicStepMeter::setBars(const QList<double>& bars) {
    bars_ = bars;
    updateGeometry();
    update();
}

QSize MicStepMeter::sizeHint() const {
    // Room for at least 16 bars is kept, so an empty or short list does not shrink the capsule.
    // For 16 the width is 144 + 75 + 56 = 275, or 299 with the shadow, and the height is 56 + 36 +
    // 24 = 116.
    const int count = int(std::max<qsizetype>(bars_.size(), 16));
    const int width = count * kBarWidth + (count - 1) * kGap + 2 * kInsetX;
    return {width + 2 * kShadow, kTallest + 2 * kInsetY + 2 * kShadow};
}

void MicStepMeter::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved up by 4 pixels to leave room for the shadow below: a height of 116 gives a capsule
    // from 8 to 100, 92 high.
    const QRectF capsule = QRectF(rect()).adjusted(kShadow, kShadow - 4, -kShadow, -kShadow - 4);
    const qreal radius = capsule.height() / 2;
    const OrvelPalette& scheme = OrvelPalette::of(this);
    // A soft shadow 4 pixels down, then the capsule of light material.
    const QColor stroke = scheme.color(PaletteRole::cardStroke);
    // Runs with i = 12, 9, 6 and 3, from the widest layer inwards. The share of the stroke's alpha
    // grows from 0 through 0.125 and 0.25 to 0.375, and the layers overlap, so the shadow darkens
    // towards the capsule.
    for (int i = kShadow; i > 0; i -= 3) {
        QColor shade = stroke;
        shade.setAlphaF(float(stroke.alphaF() * (1.0 - double(i) / kShadow) / 2));
        // This stays in force after the loop, so the capsule and the bars are drawn without
        // outlines as well.
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        const QRectF spread = capsule.adjusted(-i / 2.0, -i / 2.0 + 4, i / 2.0, i / 2.0 + 4);
        p.drawRoundedRect(spread, spread.height() / 2, spread.height() / 2);
    }
    QColor material = scheme.color(PaletteRole::window);
    material.setAlphaF(0.6f);
    p.setBrush(material);
    p.drawRoundedRect(capsule, radius, radius);
    // A quiet bar is the window's colour, translucent over the backdrop.
    QColor quiet = material;
    quiet.setAlphaF(0.72f);

    qreal x = capsule.left() + kInsetX;
    const qreal middle = capsule.center().y();
    for (double v : bars_) {
        // Levels are expected between 0 and 1 and are not clamped here: 0 gives 14 pixels, 0.5
        // gives 35 and 1 gives 56.
        const qreal h = barHeight(v);
        const QRectF bar(x, middle - h / 2, kBarWidth, h);
        // The comparison is strict, so a level of exactly 0.22 is still quiet.
        p.setBrush(v > kBlueAbove ? scheme.color(PaletteRole::accent) : quiet);
        p.drawRoundedRect(bar, kBarWidth / 2.0, kBarWidth / 2.0);
        x += kBarWidth + kGap;
    }
}

}  // namespace orvel
