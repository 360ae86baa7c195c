#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// The symbols of the History screen and its processing detail sheet, drawn in one colour:
// the header's, the notes panel's, the processing badge's, the row actions' and the detail
// sheet's action rows. Names the history does not draw itself come from the request screens'
// symbols and the kit's; an unknown name gives an empty icon.
namespace HistorySymbols {

QIcon icon(const QString& name, const QColor& color, int pixels);

}  // namespace HistorySymbols
}  // namespace orvel
