#pragma once

#include <QString>
#include <QUrl>

namespace orvel {

// Product constants fixed at build time.
class Brand {
  public:
    // Origin of the backend service, without path or trailing slash. A development build
    // takes it from ORVEL_SITE_URL when that is set to an absolute URL.
    static const QUrl& siteUrl();
    static const QUrl& privacyUrl();  // siteUrl + "/privacy.html"
    static const QUrl& latestUrl();   // siteUrl + "/latest.json"
    static QString version();         // the build's version, "0.1.0" when the build set none

    // siteUrl + "/" + path, e.g. endpoint("api/stt").
    static QUrl endpoint(const QString& path);

    // The version text for a raw build value: empty or missing gives "0.1.0".
    static QString versionOrDefault(const QString& raw);
};

}  // namespace orvel
