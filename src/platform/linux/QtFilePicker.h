#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "platform/FilePicker.h"

namespace orvel {

// Qt's own file dialog (not the desktop's, so that it speaks the interface's language with Qt's
// translations installed), window-modal to the given window when there is one, shown with
// open() so that the event loop keeps running; the dialog deletes itself once answered. It
// opens in the folder the last accepted choice was made in, or in the home folder.
class QtFilePicker : public FilePicker {
  public:
    // The dialog's object name, for whoever looks for it among the top-level widgets.
    static constexpr const char* dialogName = "filePicker";

    // The window the chooser belongs to; none: a window of its own.
    void setParentWindow(QWidget* window) { parent_ = window; }
    void pick(const Request& request, Done done) override;

    // Where the next chooser opens.
    QString startFolder() const;

  private:
    QPointer<QWidget> parent_;
    // Shared with the open dialog, which may outlive this picker.
    std::shared_ptr<QString> lastFolder_ = std::make_shared<QString>();
};

}  // namespace orvel
