#pragma once

#include <QPalette>

namespace orvel {

// The light and dark palettes that screens forcing a colour scheme give themselves, whatever
// the application's appearance.
namespace OrvelColorScheme {

QPalette light();
QPalette dark();
// Whether a palette is a dark one: its window colour is.
bool isDark(const QPalette& palette);

}  // namespace OrvelColorScheme
}  // namespace orvel
