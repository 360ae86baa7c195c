#pragma once

#include "ui/kit/CapsuleButton.h"

namespace orvel {

// A secondary action: black text on a white capsule with a black outline, 75 % opaque while
// pressed.
class OutlinePillButtonStyle : public CapsuleButton {
    Q_OBJECT

  public:
    explicit OutlinePillButtonStyle(const QString& text, QWidget* parent = nullptr);
};

}  // namespace orvel
