#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// The symbols of the setup screens, drawn by our own code in one colour: "chevron.left",
// "checkmark.circle.fill", "lock.fill", "xmark.circle.fill", "laptopcomputer" and "checkmark".
// An unknown name gives an empty icon.
namespace SetupStepSymbols {

QIcon icon(const QString& name, const QColor& color, int pixels);

}  // namespace SetupStepSymbols
}  // namespace orvel
