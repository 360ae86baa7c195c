/*
 * Builds the service addresses and version text from the values the build supplies. The three
 * fixed addresses are computed on first use and then kept, and the derived ones go through
 * endpoint, which reads siteUrl first.
 */
#include "Brand.h"

#ifndef ORVEL_SITE_URL
#error "ORVEL_SITE_URL must be defined by the build"
#endif
#ifndef ORVEL_VERSION
#define ORVEL_VERSION ""
#endif

namespace orvel {
namespace {

QUrl originFrom(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return QUrl(text);
}

}  // namespace

const QUrl& Brand::siteUrl() {
    static const QUrl url = [] {
#ifdef ORVEL_DEV_BUILD
        const QString override = qEnvironmentVariable("ORVEL_SITE_URL");
        if (!override.isEmpty()) {
            const QUrl candidate = originFrom(override);
            // An override that is malformed or relative falls through to the built-in address.
            if (candidate.isValid() && !candidate.isRelative()) return candidate;
        }
#endif
        return originFrom(QStringLiteral(ORVEL_SITE_URL));
    }();
    return url;
}

const QUrl& Brand::privacyUrl() {
    static const QUrl url = endpoint(QStringLiteral("privacy.html"));
    return url;
}

const QUrl& Brand::latestUrl() {
    static const QUrl url = endpoint(QStringLiteral("latest.json"));
    return url;
}

QUrl Brand::endpoint(const QString& path) {
    return QUrl(siteUrl().toString() + QLatin1Char('/') + path);
}

QString Brand::version() {
    return versionOrDefault(QStringLiteral(ORVEL_VERSION));
}

QString Brand::versionOrDefault(const QString& raw) {
    // A value of spaces alone also counts as missing.
    const QString trimmed = raw.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("0.1.0") : trimmed;
}

}  // namespace orvel
