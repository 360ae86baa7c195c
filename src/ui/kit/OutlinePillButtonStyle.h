#pragma once

#include "ui/kit/CapsuleButton.h"

namespace orvel {

// A secondary action: text in the screen's ink on a capsule of the screen's background with
// an outline in the ink (black on white on a light screen), 75 % opaque while pressed.
class OutlinePillButtonStyle : public CapsuleButton {
    Q_OBJECT

  public:
    explicit OutlinePillButtonStyle(const QString& text, QWidget* parent = nullptr);
};

}  // namespace orvel
