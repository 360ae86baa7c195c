/*
 * Hands CapsuleButton the inverse palette roles, no outline and insets of 22 and 8.
 */
#include "AllowButtonStyle.h"

namespace orvel {

AllowButtonStyle::AllowButtonStyle(const QString& text, QWidget* parent)
    : CapsuleButton(text,
                    Tones{PaletteRole::inverse, PaletteRole::onInverse, std::nullopt, 22, 8, 0.8},
                    parent) {}

}  // namespace orvel
