#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvel {

// The line symbols of the dashboard's navigation (sidebar, settings list and rows): "house",
// "clock", "book.closed", "gearshape", "lock.fill", "power", "person.badge.key", "paintbrush",
// "lock.shield", "keyboard", "mic", "info.circle", "checkmark.circle.fill".
namespace NavigationSymbols {

// Draws the symbol into the box; false for a name it does not know.
bool paint(QPainter& p, const QString& name, const QRectF& box, const QColor& color);

}  // namespace NavigationSymbols
}  // namespace orvel
