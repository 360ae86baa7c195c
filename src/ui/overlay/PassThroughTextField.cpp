/*
 * Sets up a label that shows markup literally and lets mouse events through.
 */
#include "PassThroughTextField.h"

namespace orvel {

PassThroughTextField::PassThroughTextField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

}  // namespace orvel
