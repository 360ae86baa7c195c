#include "LevelBarsView.h"
#include "HudColor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel {

LevelBarsView::LevelBarsView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    Levels idle;
    idle.fill(0.16);
    setLevels(idle);
}

QRectF LevelBarsView::barRect(int i, double level, qreal pillHeight) {
    const double idle = 0.14 * std::sin(std::numbers::pi * i / 8.0);
    const double a = std::max(idle, level);
    const double h = 18.0 * a + 7.0;
    // Above the mode pill, never over its title.
    const QPointF centre(80.0 + 9.5 * i, (pillHeight - modeBand) / 2.0);
    return QRectF(centre.x() - 1.75, centre.y() - h / 2.0, 3.5, h);
}

bool LevelBarsView::setLevels(const Levels& levels) {
    // Only the strip of the bars that moved is redrawn: at 30 ticks a second the rest of the
    // pill (text, circles) would cost more than the bars.
    QRectF dirty;
    for (int i = 0; i < count; ++i) {
        const QRectF r = barRect(i, levels[size_t(i)], height() > 0 ? height() : 52);
        QRectF& bar = bars_[size_t(i)];
        if (r != bar) {
            dirty |= bar | r;
            bar = r;
        }
    }
    if (dirty.isNull()) return false;
    update(dirty.toAlignedRect().adjusted(-1, -1, 1, 1));
    return true;
}

void LevelBarsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hudColor(PaletteRole::onHud));
    for (const QRectF& r : bars_) p.drawRoundedRect(r, 1.75, 1.75);
}

}  // namespace orvel
