#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/FilePicker.h"

namespace orvel {

// QFileDialog, window-modal to the given window when there is one, shown with open() so that
// the event loop keeps running; the dialog deletes itself once answered.
class QtFilePicker : public FilePicker {
  public:
    // The window the chooser belongs to; none: a window of its own.
    void setParentWindow(QWidget* window) { parent_ = window; }
    void pick(const Request& request, Done done) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace orvel
