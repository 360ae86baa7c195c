/*
 * Paints a clickable capsule and measures it: sizeHint() reserves room for icon, label and count
 * from left to right, and paintEvent() walks an x position through the same steps with the same
 * constants, so a change to one must be made in the other. The setters return early on an
 * unchanged value; a new count also asks the layout for a new size, while selection only repaints,
 * since the capsule takes no extra room.
 */
#include "ChipButton.h"

#include <QPainter>
#include <QPainterPath>

#include "DictionaryStyle.h"

namespace orvel {

namespace {
constexpr int kInsetX = 12;
constexpr int kInsetY = 7;
constexpr int kGap = 6;
constexpr int kIcon = 13;
}  // namespace

ChipButton::ChipButton(const QString& label, const QFont& font, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

void ChipButton::setCount(std::optional<int> count) {
    if (count_ == count) return;
    count_ = count;
    updateGeometry();
    update();
}

void ChipButton::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    update();
}

QSize ChipButton::sizeHint() const {
    const QFontMetrics fm(font());
    // With an icon, a label 30 wide and a count 12 wide: 30 + (13 + 6) + (6 + 12) + 2 * 12 = 91. A
    // count of 0 still takes its room; only an unset one takes none.
    int width = fm.horizontalAdvance(text());
    if (!icon_.isNull()) width += kIcon + kGap;
    if (count_) width += kGap + fm.horizontalAdvance(QString::number(*count_));
    return {width + 2 * kInsetX, std::max(fm.height(), kIcon) + 2 * kInsetY};
}

// The square corners outside the rounded ends do not click, whether or not the capsule is painted.
bool ChipButton::hitButton(const QPoint& pos) const {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(capsule, DictionaryStyle::ink(this, PaletteRole::strongFill));
    }
    const QFontMetrics fm(font());
    int x = kInsetX;
    if (!icon_.isNull()) {
        icon_.paint(&p, QRect(x, (height() - kIcon) / 2, kIcon, kIcon));
        x += kIcon + kGap;
    }
    p.setFont(font());
    p.setPen(DictionaryStyle::ink(this, DictionaryStyle::Tone::primary));
    const QString label = text();
    p.drawText(QRect(x, 0, fm.horizontalAdvance(label) + 1, height()), Qt::AlignVCenter, label);
    x += fm.horizontalAdvance(label);
    if (count_) {
        x += kGap;
        p.setPen(DictionaryStyle::ink(this, DictionaryStyle::Tone::secondary));
        const QString n = QString::number(*count_);
        p.drawText(QRect(x, 0, fm.horizontalAdvance(n) + 1, height()), Qt::AlignVCenter, n);
    }
}

}  // namespace orvel
