#pragma once

#include <QString>
#include <QUrl>

#include <memory>

#include "platform/Updater.h"
#include "platform/UrlOpener.h"
#include "support/Brand.h"

namespace orvel {

// The updater of a Linux install: reads the update manifest and, when a newer version is
// published, opens that version's download page in the browser. Installing is the user's
// (or the package manager's) step; this class never downloads or runs anything.
class BrowserUpdater : public Updater {
  public:
    explicit BrowserUpdater(std::shared_ptr<UrlOpener> opener, QUrl base = Brand::siteUrl(),
                            QString runningVersion = Brand::version());

    QCoro::Task<Outcome> checkForUpdates() override;

    // base + "/download/<version>"; the version is one that parsed as a dotted number.
    static QUrl downloadPage(const QString& version, const QUrl& base = Brand::siteUrl());

  private:
    static QCoro::Task<Outcome> check(std::shared_ptr<UrlOpener> opener, QUrl base,
                                      QString runningVersion);

    std::shared_ptr<UrlOpener> opener_;
    QUrl base_;
    QString runningVersion_;
};

}  // namespace orvel
