#pragma once

#include <QColor>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

// A colour of the overlay: the overlay is dark on every desktop, so it takes the dark scheme's
// roles, and `opacity` thins a role where a shape lies over the overlay's own background.
inline QColor hudColor(PaletteRole role, qreal opacity = 1.0) {
    return OrvelPalette::dark().color(role, opacity);
}

}  // namespace orvel
