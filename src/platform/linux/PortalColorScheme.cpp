/*
 * Tracks the desktop's dark or light preference over the session bus. The constructor subscribes
 * to the portal's change signal, then sends one asynchronous read of the current value. Both
 * answers pass through preferenceOf(), which reduces them to a preference, and end in take(),
 * which stores it and notifies the listener. Without a bus neither is set up, and the preference
 * keeps its initial value.
 */
#include "PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "support/Log.h"

namespace orvel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

}  // namespace

PortalColorScheme::PortalColorScheme(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // QtDBus finds the slot's parameter types by name, and a type not yet registered by name
    // makes the connection fail: no change of the desktop's scheme was ever heard.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QString, QString, QDBusVariant)))) {
        logEvent("color scheme: the portal's changes cannot be followed");
    }
    // Sent after subscribing, so a change made between the two steps is still heard.
    QDBusMessage read =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read.setArguments({kGroup, kKey});
    // Answered later: the first window is not held up by a portal that starts slowly.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                // An error, such as no portal running, leaves the stored preference as it was.
                if (reply.isError()) return;
                take(preferenceOf(reply.value().variant()));
            });
}

DesktopColorScheme::Preference PortalColorScheme::preferenceOf(const QVariant& value) {
    QVariant inner = value;
    // A value that arrives as a variant around the number 1 takes one pass and gives dark; a bare
    // 2 takes none and gives light. The bound ends the loop on deeper nesting, which then fails
    // the number conversion and counts as none.
    for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>(); ++depth) {
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok) return Preference::none;
    if (scheme == 1) return Preference::dark;
    if (scheme == 2) return Preference::light;
    return Preference::none;
}

void PortalColorScheme::settingChanged(const QString& group, const QString& key,
                                       const QDBusVariant& value) {
    // The subscription is not narrowed to one setting, so other settings' changes are dropped
    // here.
    if (group != kGroup || key != kKey) return;
    take(preferenceOf(value.variant()));
}

void PortalColorScheme::take(Preference preference) {
    // The read and the signal may report the same value; the listener hears only real changes.
    if (preference == preference_) return;
    preference_ = preference;
    if (onChange_) onChange_();
}

}  // namespace orvel
