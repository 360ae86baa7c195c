#pragma once

#include "ui/kit/OrvelPalette.h"

class QWidget;

namespace orvel {

// The history screens colour their texts by palette role: a widget's text takes the role's
// colour in the scheme the widget is drawn in, now and again whenever its palette changes (the
// desktop turns dark, or a sheet gives itself the light scheme).
namespace HistoryInk {

// Sets the widget's text colours (window text, button text, text) to the role's, at `alpha`
// times its opacity.
void set(QWidget* widget, PaletteRole role, double alpha = 1.0);
// The role's colour in the scheme the widget is drawn in, at `alpha` times its opacity.
QColor of(const QWidget* widget, PaletteRole role, double alpha = 1.0);

}  // namespace HistoryInk
}  // namespace orvel
