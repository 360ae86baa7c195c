#include "BrowserUpdater.h"

#include "support/Log.h"
#include "sync/UpdateCheck.h"

namespace orvel {

BrowserUpdater::BrowserUpdater(std::shared_ptr<UrlOpener> opener, QUrl base, QString runningVersion)
    : opener_(std::move(opener)),
      base_(std::move(base)),
      runningVersion_(std::move(runningVersion)) {}

QCoro::Task<Updater::Outcome> BrowserUpdater::checkForUpdates() {
    return check(opener_, base_, runningVersion_);
}

QUrl BrowserUpdater::downloadPage(const QString& version, const QUrl& base) {
    return QUrl(base.toString() + QStringLiteral("/download/") +
                QString::fromLatin1(QUrl::toPercentEncoding(version)));
}

QCoro::Task<Updater::Outcome> BrowserUpdater::check(std::shared_ptr<UrlOpener> opener, QUrl base,
                                                    QString runningVersion) {
    auto fetching =
        UpdateCheck::fetchLatest(QUrl(base.toString() + QStringLiteral("/latest.json")));
    const std::optional<QString> remote = co_await std::move(fetching);
    if (!remote) {
        logEvent("updater check failed");
        co_return Outcome::failed;
    }
    const QByteArray remoteText = remote->toUtf8();
    const QByteArray localText = runningVersion.toUtf8();
    if (!UpdateCheck::isNewer(*remote, runningVersion)) {
        logEvent("updater current remote=%s local=%s", remoteText.constData(),
                 localText.constData());
        co_return Outcome::upToDate;
    }
    const bool opened = opener->openUrl(downloadPage(*remote, base));
    logEvent("updater download page remote=%s local=%s opened=%d", remoteText.constData(),
             localText.constData(), opened ? 1 : 0);
    co_return opened ? Outcome::offered : Outcome::failed;
}

}  // namespace orvel
