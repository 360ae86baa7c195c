/*
 * Keeps a symbol's name, palette role and sizes but no image: the icon is made afresh at each
 * paint, so a changed palette needs no cache cleared.
 */
#include "SymbolLabel.h"

#include <QPainter>

#include "ui/history/HistoryInk.h"
#include "ui/history/HistorySymbols.h"

namespace orvel {

SymbolLabel::SymbolLabel(const QString& symbol, PaletteRole ink, int pixels, int frameWidth,
                         QWidget* parent)
    : QWidget(parent), symbol_(symbol), ink_(ink), pixels_(pixels), frameWidth_(frameWidth) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    // A repaint is enough, as sizeHint depends on the pixel size and frame width and not on the
    // symbol.
    update();
}

QIcon SymbolLabel::icon() const {
    return HistorySymbols::icon(symbol_, HistoryInk::of(this, ink_), pixels_);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap((width() - pixels_) / 2, 0, icon().pixmap(pixels_, pixels_));
}

}  // namespace orvel
