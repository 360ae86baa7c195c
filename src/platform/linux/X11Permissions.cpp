/*
 * Answers whether this session lets us send keys, listen to them and read other applications. The
 * two X answers come from probeDisplay(), which canPostEvents() and canListenEvents() run first,
 * so that the optionals hold a value when they are read. The accessibility answer is not cached:
 * each call asks the session bus and blocks until the reply or the timeout.
 */
#include "X11Permissions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "X11Display.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace orvel {
namespace {

constexpr int kBusTimeoutMs = 500;

QDBusMessage statusCall(const QString& method, const QVariantList& args) {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), method);
    msg.setArguments(args);
    return QDBusConnection::sessionBus().call(msg, QDBus::Block, kBusTimeoutMs);
}

}  // namespace

void X11Permissions::probeDisplay() {
    // Only a full success is kept. With XTest there and XInput missing, the next call opens a
    // display and asks for both again.
    if (xtest_ && *xtest_ && xinput2_ && *xinput2_) return;
    X11Display display;
    Display* d = display.get();
    if (!display) {
        xtest_ = false;
        xinput2_ = false;
        return;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    xtest_ = XTestQueryExtension(d, &event, &error, &major, &minor) == True;
    int opcode = 0;
    major = 2;
    minor = 2;
    // XIQueryVersion overwrites the 2.2 asked for with the version the server answers: 2.0 fails
    // the last test, 2.1 passes.
    xinput2_ = XQueryExtension(d, "XInputExtension", &opcode, &event, &error) &&
               XIQueryVersion(d, &major, &minor) == Success &&
               (major > 2 || (major == 2 && minor >= 1));
}

bool X11Permissions::canPostEvents() {
    probeDisplay();
    return *xtest_;
}

bool X11Permissions::canListenEvents() {
    probeDisplay();
    return *xinput2_;
}

bool X11Permissions::accessibilityTrusted() {
    const QDBusMessage reply = statusCall(
        QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // Properties.Get wraps the value in a variant of its own, hence the two steps to the bool.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool X11Permissions::requestAccessibility() {
    // The reply is awaited: a Set sent without waiting for it can be lost.
    statusCall(QStringLiteral("Set"),
               {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                QVariant::fromValue(QDBusVariant(true))});
    return accessibilityTrusted();
}

bool X11Permissions::waylandSession() {
    // The session manager's word first; a compositor's socket says the same when it is unset.
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    if (!type.isEmpty()) return type == "wayland";
    return !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

}  // namespace orvel
