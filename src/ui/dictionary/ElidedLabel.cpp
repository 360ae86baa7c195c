/*
 * Draws one line of text cut to the width at hand, while QLabel keeps the whole text. Size hints
 * and the cut are both measured from full_, and each resize decides anew whether the tooltip is
 * needed.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QResizeEvent>

namespace orvel {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The accessible text stays whole; only the drawing is cut.
    QLabel::setText(text);
}

bool ElidedLabel::isElided() const {
    return fontMetrics().horizontalAdvance(full_) > contentsRect().width();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(full_) + 1, fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for one character and the ellipsis.
    const QFontMetrics fm = fontMetrics();
    const int one = full_.isEmpty() ? 0 : fm.horizontalAdvance(full_.left(1));
    // The cap by sizeHint() keeps a short text from asking for ellipsis room it never uses: a lone
    // letter 8 wide with an ellipsis of 12 asks for 9, not 20.
    return {std::min(one + fm.horizontalAdvance(QStringLiteral("…")), sizeHint().width()),
            fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(full_, Qt::ElideRight, r.width()));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateTip();
}

void ElidedLabel::updateTip() {
    setToolTip(isElided() ? full_ : QString());
}

}  // namespace orvel
