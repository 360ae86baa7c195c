#include "IniSettingsBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "support/AppSupport.h"

namespace orvel {
namespace {

// QSettings writes through a new file that takes the mode of the old one, or the umask's
// (0644 as a rule) when there is none: a 0600 file made first keeps the settings private.
QString makePrivate(const QString& path) {
    AppSupport::makePrivateFolder(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
    }
    return path;
}

}  // namespace

QString IniSettingsBackend::defaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base) + QStringLiteral("/Orvel/Orvel.conf");
}

IniSettingsBackend::IniSettingsBackend(const QString& path)
    : settings_(std::make_unique<QSettings>(makePrivate(path), QSettings::IniFormat)) {}

IniSettingsBackend::~IniSettingsBackend() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}

QVariant IniSettingsBackend::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    // QSettings hands back the typed value it cached in this process but text after a restart;
    // answer the text form always, so a value reads the same before and after a restart.
    return fileForm(settings_->value(key));
}

void IniSettingsBackend::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    settings_->setValue(key, value);
    settings_->sync();
}

void IniSettingsBackend::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    settings_->remove(key);
    settings_->sync();
}

bool IniSettingsBackend::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

QString IniSettingsBackend::path() const {
    return settings_->fileName();
}

}  // namespace orvel
