/*
 * Hands out the Qt palettes built by OrvelPalette and judges a palette dark when its window
 * lightness is below 128.
 */
#include "OrvelColorScheme.h"

#include <QColor>

#include "OrvelPalette.h"

namespace orvel::OrvelColorScheme {

QPalette light() {
    return OrvelPalette::light().qpalette();
}

QPalette dark() {
    return OrvelPalette::dark().qpalette();
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace orvel::OrvelColorScheme
