#pragma once

#include <QObject>
#include <QVariant>

#include "platform/DesktopColorScheme.h"

class QDBusVariant;

namespace orvel {

// The desktop's preference through the desktop portal's settings ("org.freedesktop.appearance",
// "color-scheme"): asked once without blocking start-up, then followed through the portal's
// change signal. Without a session bus or a portal the preference stays none. Main thread.
class PortalColorScheme : public QObject, public DesktopColorScheme {
    Q_OBJECT

  public:
    explicit PortalColorScheme(QObject* parent = nullptr);

    Preference preference() const override { return preference_; }
    void setOnChange(std::function<void()> fn) override { onChange_ = std::move(fn); }

    // The portal's value, however deeply wrapped in variants: 1 dark, 2 light, else none.
    static Preference preferenceOf(const QVariant& value);

  private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void take(Preference preference);

    Preference preference_ = Preference::none;
    std::function<void()> onChange_;
};

}  // namespace orvel
