#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "ui/kit/OrvelColorScheme.h"

namespace orvel::test {

// Writes a render of the widget into the build folder's screens/ for people to look at, and
// returns it for the test to check.
inline QImage saveScreen(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(ORVEL_SCREENS_DIR);
    QDir().mkpath(dir);
    const QImage image = widget->grab().toImage();
    if (!image.save(QDir(dir).filePath(name))) qWarning("could not write %s", qPrintable(name));
    return image;
}

// More than one colour: something was drawn.
inline bool isBlank(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

// The desktop's colour scheme, as the application palette; widgets see it once the posted
// change has reached them.
inline void setDesktopDark(bool dark) {
    QApplication::setPalette(dark ? OrvelColorScheme::dark() : OrvelColorScheme::light());
    QCoreApplication::processEvents();
}

}  // namespace orvel::test
