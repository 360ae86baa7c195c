#include "AppSupport.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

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
    makePrivateFolder(folder);
    return folder;
}

int AppSupport::makePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray target = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        // Folders made by earlier versions were open to everyone.
        if ((st.st_mode & 077) != 0 && ::chmod(target.constData(), st.st_mode & 0700) != 0) {
            return errno;
        }
        return 0;
    }
    // Each missing folder from the top down; mkdir's mode only ever loses bits to the umask,
    // and 0700 has none that a sane umask takes away.
    qsizetype next = clean.indexOf(QLatin1Char('/'), 1);
    for (;;) {
        const QString part = next < 0 ? clean : clean.left(next);
        const QByteArray name = QFile::encodeName(part);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return errno;
        if (next < 0) break;
        next = clean.indexOf(QLatin1Char('/'), next + 1);
    }
    if (::stat(target.constData(), &st) != 0) return errno;
    if ((st.st_mode & 0777) != 0700 && ::chmod(target.constData(), 0700) != 0) return errno;
    return 0;
}

}  // namespace orvel
