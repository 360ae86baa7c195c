#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel::CorrectionSymbols {

// The correction sheet's symbols, drawn in one colour: "xmark", "lock.fill",
// "checkmark.circle.fill", "circle", "arrow.right", "exclamationmark.triangle.fill" and
// "info.circle.fill". An unknown name gives an empty icon.
QIcon icon(const QString& name, const QColor& color, int pixels);

}  // namespace orvel::CorrectionSymbols
