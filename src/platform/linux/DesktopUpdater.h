#pragma once

#include <QUrl>

#include "platform/Updater.h"

namespace orvel {

// Updates by opening the download page in the browser; the user installs the new package.
class DesktopUpdater : public Updater {
  public:
    explicit DesktopUpdater(QUrl downloadPage) : page_(std::move(downloadPage)) {}
    void checkForUpdates() override;

  private:
    QUrl page_;
};

}  // namespace orvel
