#pragma once

#include "platform/UrlOpener.h"

namespace orvel {

// The desktop's handler for the address's scheme, through Qt (xdg-open and the portal).
class DesktopUrlOpener : public UrlOpener {
  public:
    bool openUrl(const QUrl& url) override;
};

}  // namespace orvel
