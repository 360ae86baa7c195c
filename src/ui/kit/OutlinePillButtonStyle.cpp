#include "OutlinePillButtonStyle.h"

namespace orvel {

OutlinePillButtonStyle::OutlinePillButtonStyle(const QString& text, QWidget* parent)
    : CapsuleButton(text, {Qt::white, Qt::black, QColor(Qt::black), 18, 10, 0.75}, parent) {}

}  // namespace orvel
