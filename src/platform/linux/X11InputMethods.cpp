/*
 * Judges whether an input method may take in typed keys from three signs: a registered XIM server,
 * environment variables and running daemons. mayCompose() tries them in that order and stops at
 * the first yes, so the walk through /proc is made only when the cheaper checks find nothing. A
 * /proc file that cannot be read counts as empty.
 */
#include "X11InputMethods.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include "X11Display.h"

namespace orvel {
namespace {

QByteArray imProcFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QByteArray imEnvironValue(const QByteArray& environ, const QByteArray& name) {
    for (const QByteArray& entry : environ.split('\0')) {
        // The '=' is part of the match, so a search for GTK_IM_MODULE passes over
        // GTK_IM_MODULE_FILE.
        if (entry.startsWith(QByteArray(name + '='))) return entry.mid(name.size() + 1);
    }
    return {};
}

// Daemons of the input methods in use on X11 desktops.
bool isImDaemon(const QByteArray& comm) {
    static const char* const kNames[] = {"ibus-daemon", "ibus-x11", "fcitx",     "fcitx5",
                                         "uim-xim",     "scim",     "kime",      "nimf",
                                         "hime",        "gcin",     "fcitx-xim", "kinput2"};
    for (const char* name : kNames) {
        if (comm == name) return true;
    }
    return false;
}

// ":1.0" and ":1" are one display.
QByteArray imDisplayName(QByteArray name) {
    const qsizetype colon = name.lastIndexOf(':');
    const qsizetype dot = name.lastIndexOf('.');
    // The dot must follow the last colon, so dots in a host name stay: "a.b:0" is unchanged and
    // "a.b:0.1" becomes "a.b:0".
    if (colon >= 0 && dot > colon) name.truncate(dot);
    return name;
}

}  // namespace

bool X11InputMethods::asksForInputMethod(const QByteArray& environ) {
    for (const char* module : {"GTK_IM_MODULE", "QT_IM_MODULE", "QT4_IM_MODULE", "SDL_IM_MODULE",
                               "GLFW_IM_MODULE", "CLUTTER_IM_MODULE"}) {
        const QByteArray value = imEnvironValue(environ, module).trimmed().toLower();
        // The toolkits' own modules only compose after a dead key or Compose, which typing
        // never sends.
        if (!value.isEmpty() && value != "simple" && value != "gtk-im-context-simple" &&
            value != "compose" && value != "none") {
            return true;
        }
    }
    const QByteArray modifiers = imEnvironValue(environ, "XMODIFIERS").trimmed();
    const qsizetype at = modifiers.indexOf("@im=");
    if (at >= 0) {
        // Cuts at the next '@', where another modifier may follow: "@im=fcitx@x=y" gives "fcitx".
        const QByteArray server = modifiers.mid(at + 4).split('@').first().trimmed().toLower();
        if (!server.isEmpty() && server != "none") return true;
    }
    return false;
}

bool X11InputMethods::mayCompose(Display* display, qint64 pid) {
    if (!display) return true;
    // True looks the atom up without creating it; None means no client has ever named it, so no
    // server can be registered.
    const Atom servers = XInternAtom(display, "XIM_SERVERS", True);
    if (servers != None &&
        !windowProperty(display, DefaultRootWindow(display), servers, XA_ATOM).empty()) {
        return true;
    }
    QByteArray environ = pid > 0 ? imProcFile(pid, "environ") : QByteArray();
    if (environ.isEmpty()) environ = imProcFile(getpid(), "environ");
    if (asksForInputMethod(environ)) return true;
    // Without a module named, a toolkit may still pick the daemon's own module by itself.
    const QByteArray ourDisplay = imDisplayName(qgetenv("DISPLAY"));
    const uint uid = getuid();
    const QFileInfoList processes = QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs);
    for (const QFileInfo& process : processes) {
        bool numeric = false;
        const qint64 other = process.fileName().toLongLong(&numeric);
        if (!numeric || process.ownerId() != uid) continue;
        // The kernel ends comm with a newline, which would defeat the exact comparison.
        if (!isImDaemon(imProcFile(other, "comm").trimmed())) continue;
        // A daemon whose environment is unreadable or has no DISPLAY gives an empty name here and
        // counts as one for our display.
        const QByteArray theirDisplay =
            imDisplayName(imEnvironValue(imProcFile(other, "environ"), "DISPLAY"));
        // One that serves another display (another session's) does not count.
        if (theirDisplay.isEmpty() || theirDisplay == ourDisplay) return true;
    }
    return false;
}

}  // namespace orvel
