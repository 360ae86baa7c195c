#pragma once

#include <QSettings>

#include <memory>
#include <mutex>

#include "platform/SettingsBackend.h"

namespace orvel {

// Settings in the INI file "$XDG_CONFIG_HOME/Orvel/Orvel.conf" (default ~/.config), which
// only the user can read (0600, in a 0700 folder).
class IniSettingsBackend : public SettingsBackend {
  public:
    explicit IniSettingsBackend(const QString& path = defaultPath());
    ~IniSettingsBackend() override;

    static QString defaultPath();

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;

    QString path() const;

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace orvel
