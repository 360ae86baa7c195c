#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// The dictionary's own symbols, drawn in one colour: "clock", "checkmark.circle", "pencil",
// "magnifyingglass", "lock.shield.fill" and "arrow.right". An unknown name gives an empty icon.
namespace DictionarySymbols {

QIcon icon(const QString& name, const QColor& color, int pixels);

}  // namespace DictionarySymbols

}  // namespace orvel
