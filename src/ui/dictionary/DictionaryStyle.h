#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

#include "ui/settings/SettingsStyle.h"

class QAbstractButton;
class QPushButton;
class QWidget;

namespace orvel {

// The dictionary screen's plain buttons and dimmed buttons; its texts use the settings' tones.
namespace DictionaryStyle {

using Tone = SettingsStyle::Tone;

// A borderless button drawn as its text alone, in the tone or in a colour of its own.
QPushButton* plainButton(const QString& name, const QString& text, const QFont& font,
                         std::optional<QColor> ink, Tone tone, QWidget* parent);
// Enables the button and draws it faint while it is disabled (a capsule button looks the same
// either way by itself).
void setEnabledDimmed(QAbstractButton* button, bool enabled);

}  // namespace DictionaryStyle

}  // namespace orvel
