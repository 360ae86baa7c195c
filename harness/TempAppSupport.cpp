/*
 * Swaps two XDG variables for folders in a temporary directory and puts the old values back at the
 * end. They belong to the whole process, so overlapping objects must end in reverse order.
 */
#include "TempAppSupport.h"

#include <QDir>

namespace orvel::test {

TempAppSupport::TempAppSupport()
    : oldData_(qgetenv("XDG_DATA_HOME")),
      oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      hadData_(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
      hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
}

TempAppSupport::~TempAppSupport() {
    if (hadData_)
        qputenv("XDG_DATA_HOME", oldData_);
    else
        qunsetenv("XDG_DATA_HOME");
    if (hadConfig_)
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TempAppSupport::dataHome() const {
    return dir_.filePath(QStringLiteral("data"));
}
QString TempAppSupport::configHome() const {
    return dir_.filePath(QStringLiteral("config"));
}
QString TempAppSupport::path(const QString& relative) const {
    return dir_.filePath(relative);
}

}  // namespace orvel::test
