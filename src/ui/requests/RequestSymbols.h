#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// The symbols of the request sheet and list, drawn by our own code in one colour: "mic.fill",
// "stop.fill", "waveform", "arrow.up.circle", "doc.on.doc", "xmark", and the kit's symbols
// (SymbolIcon) for the others ("lock.fill", "checkmark.circle.fill"). An unknown name gives an
// empty icon.
namespace RequestSymbols {

QIcon icon(const QString& name, const QColor& color, int pixels);

}  // namespace RequestSymbols
}  // namespace orvel
