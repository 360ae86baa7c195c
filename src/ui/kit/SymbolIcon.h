#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>

class QPainter;

namespace orvel {

// The small symbols the screens put beside their texts, drawn by our own code in one colour:
// "checkmark", "chevron.up.chevron.down", "checkmark.bubble", "sparkles" and the navigation
// symbols (NavigationSymbols). An unknown name gives an empty icon.
namespace SymbolIcon {

QIcon icon(const QString& name, const QColor& color, int pixels);
// An icon of `pixels` square drawn by paint (antialiased, at twice the size for scaled
// screens); empty when paint answers false.
QIcon drawn(int pixels, const std::function<bool(QPainter& p, qreal size)>& paint);

}  // namespace SymbolIcon
}  // namespace orvel
