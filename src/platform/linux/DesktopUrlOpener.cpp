/*
 * Passes the address to Qt and returns Qt's own answer.
 */
#include "DesktopUrlOpener.h"

#include <QDesktopServices>

namespace orvel {

bool DesktopUrlOpener::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace orvel
