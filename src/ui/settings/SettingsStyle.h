#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/kit/InkTone.h"

class QAbstractButton;
class QLabel;
class QWidget;

namespace orvel {

// The pieces every settings screen shares: labels in the hierarchy's tones (the primary,
// secondary and tertiary ink of the scheme the widget is drawn in), always plain text.
namespace SettingsStyle {

using Tone = InkTone;

// The tone's colour in the widget's scheme.
QColor ink(const QWidget* widget, Tone tone);
QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent);
// Gives the label its tone again, after its palette changed.
void retone(QLabel* label, Tone tone);
// "已打开开关，重新启动": a blue link-like button without a bezel, for a grant that the running
// process cannot see yet.
QAbstractButton* relaunchButton(QWidget* parent);
// A line that says what went wrong, in the scheme's danger colour; empty until given a text.
QLabel* alert(const QString& name, QWidget* parent);

}  // namespace SettingsStyle
}  // namespace orvel
