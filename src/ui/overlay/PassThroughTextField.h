#pragma once

#include <QLabel>

namespace orvel {

// A label of the overlay that never catches a click: a press falls through to what lies
// below it. Shows its text as plain text.
class PassThroughTextField : public QLabel {
    Q_OBJECT

  public:
    explicit PassThroughTextField(QWidget* parent = nullptr);
};

}  // namespace orvel
