#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace orvel {

// The dictionary screen's texts and plain buttons.
namespace DictionaryStyle {

enum class Tone { primary, secondary, tertiary };

// The text colour of the widget's palette at the tone's strength.
QColor color(const QWidget* widget, Tone tone);
// A plain-text label (what it shows may come from the user) in the font and tone.
QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent);
void setTone(QLabel* label, Tone tone);
// A borderless button drawn as its text alone, in the tone or in a colour of its own.
QPushButton* plainButton(const QString& name, const QString& text, const QFont& font,
                         std::optional<QColor> ink, Tone tone, QWidget* parent);

}  // namespace DictionaryStyle

}  // namespace orvel
