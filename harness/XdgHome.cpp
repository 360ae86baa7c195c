/*
 * Makes all three folders before it sets a variable, so a failed mkpath leaves the environment as
 * it was.
 */
#include "XdgHome.h"

#include <QDir>
#include <QFile>

namespace orvel::test {

bool useXdgHome(const QTemporaryDir& home) {
    for (const char* sub : {"data", "config", "runtime"}) {
        if (!QDir().mkpath(home.filePath(QString::fromLatin1(sub)))) return false;
    }
    // Mode 0700, set explicitly because mkpath leaves the permissions to the umask.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toUtf8());
    return true;
}

}  // namespace orvel::test
