#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace orvel {

// The pieces every settings screen shares: labels in the hierarchy's tones (primary, secondary,
// tertiary ink of the widget's palette), always plain text.
namespace SettingsStyle {

enum class Tone { primary, secondary, tertiary };

// The palette's text colour at the tone's opacity.
QColor ink(const QWidget* widget, Tone tone);
QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent);
// Gives the label its tone again, after its palette changed.
void retone(QLabel* label, Tone tone);

}  // namespace SettingsStyle
}  // namespace orvel
