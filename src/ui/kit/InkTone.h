#pragma once

#include <QFont>
#include <QString>

#include "ui/kit/OrvelPalette.h"

class QLabel;
class QWidget;

namespace orvel {

// The three weights of text on a screen: body text, captions and metadata, faint marks.
enum class InkTone { primary, secondary, tertiary };

// The palette role a tone's text is drawn in.
constexpr PaletteRole inkRole(InkTone tone) {
    switch (tone) {
        case InkTone::primary:
            return PaletteRole::ink;
        case InkTone::secondary:
            return PaletteRole::secondaryInk;
        case InkTone::tertiary:
            return PaletteRole::tertiaryInk;
    }
    return PaletteRole::ink;
}

// Gives the label the tone's colour in its parent's scheme. Set on the label, the colour no
// longer follows a new palette by itself: screens that follow the appearance call this again.
void setInkTone(QLabel* label, InkTone tone);
// A plain-text label in the tone of its parent's scheme.
QLabel* inkLabel(const QString& name, const QString& text, const QFont& font, InkTone tone,
                 QWidget* parent);

}  // namespace orvel
