#pragma once

#include <QList>
#include <QUrl>

#include "platform/UrlOpener.h"

namespace orvel {

class FakeUrlOpener : public UrlOpener {
  public:
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return accepts;
    }

    QList<QUrl> opened;
    bool accepts = true;
};

}  // namespace orvel
