#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// The small symbols the screens put beside their texts, drawn by our own code in one colour:
// "checkmark", "checkmark.circle.fill", "chevron.up.chevron.down", "checkmark.bubble",
// "sparkles". An unknown name gives an empty icon.
namespace SymbolIcon {

QIcon icon(const QString& name, const QColor& color, int pixels);

}  // namespace SymbolIcon
}  // namespace orvel
