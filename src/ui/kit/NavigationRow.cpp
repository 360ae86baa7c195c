/*
 * Draws a selectable row from a symbol, a title and a Look. sizeHint() and paintEvent() build on
 * the same paddings and symbol size, so a change to the geometry of one must be made in the other.
 * Selection is only a flag set from outside; a click does not change it here.
 */
#include "NavigationRow.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/kit/SymbolIcon.h"

namespace orvel {

namespace {

constexpr int padX = 12;
constexpr int padY = 8;

int symbolSize(const QFont& font) {
    // pixelSize() is -1 for a font set in points, so such a font gets a 15 pixel symbol.
    return font.pixelSize() > 0 ? font.pixelSize() : 15;
}

}  // namespace

NavigationRow::NavigationRow(const QString& symbol, const QString& title, Look look,
                             QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), look_(look) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavigationRow::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

double NavigationRow::labelOpacity() const {
    return isDown() ? look_.pressedOpacity : 1.0;
}

QSize NavigationRow::sizeHint() const {
    const QFontMetrics fm(font());
    const int icon = std::max(look_.symbolWidth, symbolSize(font()));
    return {padX * 2 + icon + look_.spacing + fm.horizontalAdvance(text()),
            padY * 2 + std::max(fm.height(), symbolSize(font()))};
}

QSize NavigationRow::minimumSizeHint() const {
    return sizeHint();
}

void NavigationRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    if (selected_) {
        QColor tint = ink;
        tint.setAlphaF(0.08f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), look_.radius, look_.radius);
        p.fillPath(shape, tint);
    }
    // Set after the tint is filled, so pressing fades the symbol and title but not the selection.
    p.setOpacity(labelOpacity());
    const int size = symbolSize(font());
    const int slot = std::max(look_.symbolWidth, size);
    // Centred in its slot: with symbolWidth 24 and size 15 the symbol starts 4 pixels into the
    // slot, at x 16.
    const QRect symbolBox(padX + (slot - size) / 2, (height() - size) / 2, size, size);
    SymbolIcon::icon(symbol_, ink, size).paint(&p, symbolBox);
    p.setPen(ink);
    p.setFont(font());
    const QRect textBox(padX + slot + look_.spacing, 0, width() - padX * 2 - slot - look_.spacing,
                        height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

}  // namespace orvel
