#include "AppIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvel {

QIcon AppIcon::icon() {
    return QIcon(QStringLiteral(":/orvel/orvel.png"));
}

QPixmap AppIcon::rounded(int side) {
    // Drawn at twice the size, for scaled screens.
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(int(side * ratio), int(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), side / 4.0, side / 4.0);
    p.setClipPath(clip);
    icon().paint(&p, QRect(0, 0, side, side));
    return pixmap;
}

void AppIcon::install() {
    if (!QApplication::windowIcon().isNull()) return;
    // Title bars and task bars show it at 64 pixels at most; a window's icon is handed to the
    // window manager at every size it holds, so it holds only that one.
    QApplication::setWindowIcon(QIcon(icon().pixmap(64, 64)));
}

}  // namespace orvel
