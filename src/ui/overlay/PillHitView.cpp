/*
 * Draws a capsule with a centred title and turns a left press, or a direct call to press(), into a
 * logged clicked(). The title's layout is cached between repaints.
 */
#include "PillHitView.h"
#include "HudColor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "support/Log.h"

namespace orvel {

PillHitView::PillHitView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void PillHitView::press() {
    logEvent("toast pill click title=%s", qPrintable(title_));
    emit clicked();
}

void PillHitView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(hudColor(PaletteRole::onHud, 0.18));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(hudColor(PaletteRole::onHud));
    // The layout is redone only when the title differs from the one last drawn. It is prepared
    // with the painter's font so that the size used for centring below matches the text drawn.
    if (laidOut_.text() != title_) {
        laidOut_.setText(title_);
        laidOut_.setTextFormat(Qt::PlainText);
        laidOut_.prepare(QTransform(), font);
    }
    const QSizeF size = laidOut_.size();
    p.drawStaticText(QPointF((r.width() - size.width()) / 2, (r.height() - size.height()) / 2),
                     laidOut_);
}

void PillHitView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) press();
}

}  // namespace orvel
