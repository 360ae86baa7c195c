/*
 * Tells whether a compositing manager runs by asking the X server, on each call, who owns the
 * screen's _NET_WM_CM_S selection.
 */
#include "X11Compositor.h"

#include <QByteArray>

#include <X11/Xlib.h>

namespace orvel {

bool X11Compositor::isRunning() {
    if (!display_) return false;
    Display* d = display_.get();
    QByteArray name = QByteArrayLiteral("_NET_WM_CM_S");
    name += QByteArray::number(DefaultScreen(d));
    const Atom selection = XInternAtom(d, name.constData(), False);
    return XGetSelectionOwner(d, selection) != 0;
}

}  // namespace orvel
