/*
 * Fills the widget's whole rectangle with a rounded shape that has no outline, and asks HistoryInk
 * for the colour on every paint instead of storing it.
 */
#include "HistoryPanel.h"

#include <QPainter>

#include "ui/history/HistoryInk.h"

namespace orvel {

HistoryPanel::HistoryPanel(PaletteRole fill, double alpha, int radius, QWidget* parent)
    : QWidget(parent), fill_(fill), alpha_(alpha), radius_(radius) {}

void HistoryPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(HistoryInk::of(this, fill_, alpha_));
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace orvel
