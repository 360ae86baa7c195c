#include "AppSupport.h"

#include <QDir>
#include <QFileInfo>

namespace orvel {

QString AppSupport::dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString AppSupport::root() {
    const QString base = dataHome();
    const QString folder = base + QStringLiteral("/Orvel");
    const QString legacy = base + QStringLiteral("/Nirel");
    // QFileInfo::exists follows links; a dangling link still occupies the name.
    const auto occupied = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    if (!occupied(folder) && occupied(legacy)) {
        QDir().rename(legacy, folder);  // one rename of the whole folder; failure is ignored
    }
    QDir().mkpath(folder);
    return folder;
}

}  // namespace orvel
