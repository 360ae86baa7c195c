#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// The dictionary's own symbols, drawn in one colour: "clock", "checkmark.circle", "pencil",
// "magnifyingglass", "lock.shield.fill" and "arrow.right". An unknown name gives an empty icon.
namespace DictionarySymbols {

QIcon icon(const QString& name, const QColor& color, int pixels);

inline QColor green() {
    return QColor::fromRgbF(0.18f, 0.72f, 0.38f);
}
inline QColor blue() {
    return QColor::fromRgbF(0.13f, 0.42f, 0.96f);
}
inline QColor orange() {
    return QColor(255, 149, 0);
}

}  // namespace DictionarySymbols

}  // namespace orvel
