/*
 * Asks the X server afresh on each call and keeps no window state between calls. trayItem() and
 * openPopups() both filter what walk() hands them, which is each window below the root and whether
 * an ancestor or the window itself is the tray's panel. Where a request fails because a window has
 * gone, wmClass(), geometry(), frame() and walk() call syncError() and return with nothing.
 * click() and closeWindow() only send, so a test has to wait for their effect itself.
 */
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace orvel::test {

unsigned long X11Probe::atom(const char* name) {
    return XInternAtom(display_.get(), name, False);
}

X11Probe::Window X11Probe::root() const {
    return DefaultRootWindow(display_.get());
}

X11Probe::Window X11Probe::activeWindow() {
    const auto v = windowProperty(display_.get(), root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    return v.empty() ? 0 : v.front();
}

X11Probe::Window X11Probe::inputFocus() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(display_.get(), &w, &revert);
    return w;
}

QString X11Probe::name(Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    QString out;
    // The length is in 32-bit units, so 256 reads at most 1024 bytes of title. A property of
    // another type comes back with a count of zero and gives an empty name.
    if (XGetWindowProperty(display_.get(), w, atom("_NET_WM_NAME"), 0, 256, False,
                           atom("UTF8_STRING"), &actual, &format, &count, &rest,
                           &data) == Success &&
        data) {
        out = QString::fromUtf8(reinterpret_cast<char*>(data), int(count));
    }
    if (data) XFree(data);
    display_.syncError();
    return out;
}

QString X11Probe::wmClass(Window w, bool withClass) {
    XClassHint hint{};
    if (!XGetClassHint(display_.get(), w, &hint)) {
        display_.syncError();
        return {};
    }
    QString out = QString::fromLatin1(hint.res_name);
    if (withClass) out += QLatin1Char('/') + QString::fromLatin1(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return out;
}

bool X11Probe::viewable(Window w) {
    XWindowAttributes a{};
    const bool ok = XGetWindowAttributes(display_.get(), w, &a);
    display_.syncError();
    // IsViewable needs every ancestor mapped too: a mapped window inside an unmapped frame does
    // not count.
    return ok && a.map_state == IsViewable;
}

bool X11Probe::overrideRedirect(Window w) {
    XWindowAttributes a{};
    const bool ok = XGetWindowAttributes(display_.get(), w, &a);
    display_.syncError();
    return ok && a.override_redirect;
}

bool X11Probe::minimisedOrHidden(Window w) {
    const auto state = windowProperty(display_.get(), w, atom("WM_STATE"), atom("WM_STATE"));
    // The first value of WM_STATE is the state. A window without that property is judged by its
    // visibility alone, and one that has vanished counts as hidden.
    return !viewable(w) || (!state.empty() && state.front() == IconicState);
}

QRect X11Probe::geometry(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_.get(), w, &a)) {
        display_.syncError();
        return {};
    }
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, which for a reparented window is the
    // frame; translating its origin gives root coordinates.
    XTranslateCoordinates(display_.get(), w, root(), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

QRect X11Probe::frame(Window w) {
    ::Window top = w;
    for (;;) {
        ::Window rootWindow = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display_.get(), top, &rootWindow, &parent, &children, &n)) {
            display_.syncError();
            return {};
        }
        if (children) XFree(children);
        // For a client in a frame, the first pass climbs to the frame and the second finds the
        // root as its parent and stops there. The root itself has parent 0 and ends the loop at
        // once.
        if (parent == 0 || parent == rootWindow) break;
        top = parent;
    }
    return geometry(top);
}

bool X11Probe::ownsSelection(const char* name) {
    return XGetSelectionOwner(display_.get(), atom(name)) != None;
}

void X11Probe::walk(Window w, const std::function<void(Window, bool)>& visit, bool inTray) {
    ::Window rootWindow = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_.get(), w, &rootWindow, &parent, &children, &n)) {
        display_.syncError();
        return;
    }
    // The list is a snapshot. A child that goes before its turn is still visited, but its own
    // XQueryTree fails and only its subtree is left out.
    for (unsigned int i = 0; i < n; ++i) {
        // trayer's panel has the instance name "panel" and the class "trayer".
        const bool tray = inTray || wmClass(children[i], true).endsWith(QLatin1String("/trayer"));
        visit(children[i], tray);
        walk(children[i], visit, tray);
    }
    if (children) XFree(children);
}

X11Probe::Window X11Probe::trayItem() {
    Window found = 0;
    walk(root(), [&](Window w, bool inTray) {
        // walk() cannot be stopped early; testing found first keeps the first match and spares the
        // later windows the class request.
        if (!found && inTray && wmClass(w) == QLatin1String("orvel")) found = w;
    });
    return found;
}

int X11Probe::openPopups() {
    int count = 0;
    walk(root(), [this, &count](Window w, bool inTray) {
        // Tray windows are left out, so that the tray item never counts as a popup.
        if (!inTray && overrideRedirect(w) && viewable(w) && wmClass(w) == QLatin1String("orvel"))
            ++count;
    });
    return count;
}

void X11Probe::click(QPoint global) {
    Display* d = display_.get();
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(d, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

void X11Probe::closeWindow(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 2;  // a pager's request
    // The message goes to the root window with these masks because that is where a window manager
    // listens; the window to close is named in the event.
    XSendEvent(display_.get(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
    XFlush(display_.get());
}

}  // namespace orvel::test
