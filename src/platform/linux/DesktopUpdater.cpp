/*
 * Hands the stored page address to the desktop's URL handler.
 */
#include "DesktopUpdater.h"

#include <QDesktopServices>

namespace orvel {

void DesktopUpdater::checkForUpdates() {
    QDesktopServices::openUrl(page_);
}

}  // namespace orvel
