#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace orvel {

// The user's settings: one value per key, kept across launches. Plain values (booleans and
// numbers) come back in their text form, as the settings file holds them; maps keep the
// types of their entries. The typed readers apply one rule for every backend: a value that
// does not read as the asked type reads as absent.
class SettingsBackend {
  public:
    virtual ~SettingsBackend() = default;

    virtual QVariant value(const QString& key) const = 0;  // invalid when absent
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QVariantMap> mapValue(const QString& key) const;

    // How the settings file holds a value: booleans and numbers as text, the rest unchanged.
    static QVariant fileForm(const QVariant& value);

    // The same rules for a value already read (for example an entry of a map).
    static std::optional<bool> readBool(const QVariant& value);
    static std::optional<qint64> readInteger(const QVariant& value);
    static std::optional<double> readDouble(const QVariant& value);
    static std::optional<QString> readString(const QVariant& value);
};

}  // namespace orvel
