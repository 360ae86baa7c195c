#include "AllowButtonStyle.h"

namespace orvel {

AllowButtonStyle::AllowButtonStyle(const QString& text, QWidget* parent)
    : CapsuleButton(text, {Qt::black, Qt::white, std::nullopt, 22, 8, 0.8}, parent) {}

}  // namespace orvel
