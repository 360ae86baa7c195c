#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/kit/InkTone.h"
#include "ui/kit/OrvelPalette.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QWidget;

namespace orvel {

// The dictionary screen's texts, plain buttons and dimmed buttons, all in the palette roles of
// the scheme the screen is drawn in.
namespace DictionaryStyle {

using Tone = InkTone;

// The role of a tone's text.
inline PaletteRole role(Tone tone) {
    return inkRole(tone);
}
// A role's colour in the scheme the widget is drawn in.
QColor ink(const QWidget* widget, PaletteRole role);
QColor ink(const QWidget* widget, Tone tone);
// A plain-text label in the tone of its parent's scheme.
QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent);
// A label that keeps to one line: a text too long for its room ends in "…" and the tooltip
// holds it whole.
QLabel* oneLineLabel(const QString& name, const QString& text, const QFont& font, Tone tone,
                     QWidget* parent);
// A borderless button drawn as its text alone, in a role's colour.
QPushButton* plainButton(const QString& name, const QString& text, const QFont& font,
                         PaletteRole ink, QWidget* parent);
// Enables the button and draws it faint while it is disabled (a capsule button looks the same
// either way by itself).
void setEnabledDimmed(QAbstractButton* button, bool enabled);

}  // namespace DictionaryStyle

}  // namespace orvel
