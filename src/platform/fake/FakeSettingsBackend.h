#pragma once

#include <QHash>

#include "platform/SettingsBackend.h"

namespace orvel {

// Settings in memory. Values are kept the way the settings file keeps them (plain values as
// text, maps as they are), so code tested against it reads what it would read from the file.
class FakeSettingsBackend : public SettingsBackend {
  public:
    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override { values_.remove(key); }
    bool contains(const QString& key) const override { return values_.contains(key); }

    // Stores a value exactly as given, bypassing the file form (for hand-made oddities).
    void setRaw(const QString& key, const QVariant& value) { values_.insert(key, value); }
    int writes() const { return writes_; }

  private:
    QHash<QString, QVariant> values_;
    int writes_ = 0;
};

}  // namespace orvel
