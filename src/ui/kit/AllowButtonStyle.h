#pragma once

#include "ui/kit/CapsuleButton.h"

namespace orvel {

// The primary action of a screen or sheet: on a light screen white text on a black capsule,
// on a dark one the reverse; 80 % opaque while pressed.
class AllowButtonStyle : public CapsuleButton {
    Q_OBJECT

  public:
    explicit AllowButtonStyle(const QString& text, QWidget* parent = nullptr);
};

}  // namespace orvel
