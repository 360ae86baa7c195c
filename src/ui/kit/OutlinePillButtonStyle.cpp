/*
 * Presets a CapsuleButton with window and ink roles, adding no painting of its own.
 */
#include "OutlinePillButtonStyle.h"

namespace orvel {

OutlinePillButtonStyle::OutlinePillButtonStyle(const QString& text, QWidget* parent)
    : CapsuleButton(text,
                    Tones{PaletteRole::window, PaletteRole::ink, PaletteRole::ink, 18, 10, 0.75},
                    parent) {}

}  // namespace orvel
