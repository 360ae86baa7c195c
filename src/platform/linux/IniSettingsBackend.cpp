#include "IniSettingsBackend.h"

#include <QDir>

namespace orvel {

QString IniSettingsBackend::defaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return QDir::cleanPath(base) + QStringLiteral("/Orvel/Orvel.conf");
}

IniSettingsBackend::IniSettingsBackend(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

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
