/*
 * Listens to raw key and button events through XInput2 and passes them to a handler as KeyEdge
 * values. start() opens the connection, selects the events, learns which devices belong to XTest
 * and lets a socket notifier call readEvents() when data arrives. readEvents() empties the queue
 * and rebuilds the device set on a hierarchy change, so that later edges are marked correctly.
 * Apart from that, an application event filter offers Escape presses in this application's own
 * windows to a callback.
 */
#include "X11KeyEventSource.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#undef KeyPress
#undef KeyRelease

#include "support/Log.h"

namespace orvel {

X11KeyEventSource::X11KeyEventSource(QObject* parent) : QObject(parent) {}

X11KeyEventSource::~X11KeyEventSource() {
    if (filterInstalled_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool X11KeyEventSource::start(Handler handler) {
    if (isRunning()) return true;
    display_ = std::make_unique<X11Display>();
    Display* d = display_->get();
    if (!*display_) {
        logEvent("hotkey source no display");
        display_.reset();
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;  // 2.2: raw events arrive during other clients' grabs too
    if (!XQueryExtension(d, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        logEvent("hotkey source no XInput2");
        display_.reset();
        return false;
    }
    unsigned char rawMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawMask, XI_RawKeyPress);
    XISetMask(rawMask, XI_RawKeyRelease);
    XISetMask(rawMask, XI_RawButtonPress);
    // The protocol accepts XI_HierarchyChanged for XIAllDevices only, so it needs a mask apart
    // from the raw events.
    unsigned char hierarchyMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchyMask, XI_HierarchyChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, sizeof rawMask, rawMask},
                            {XIAllDevices, sizeof hierarchyMask, hierarchyMask}};
    XISelectEvents(d, DefaultRootWindow(d), masks, 2);
    // Comes after the selection, so a device added while the list is read still raises a hierarchy
    // event.
    findSyntheticDevices();
    // A request the server refused shows up only after this round trip.
    if (display_->syncError() != 0) {
        display_.reset();
        return false;
    }
    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    // The round trips above may have moved events from the socket into Xlib's queue already, where
    // the notifier does not see them.
    readEvents();
    return true;
}

void X11KeyEventSource::setOwnEscapeFilter(EscapeFilter filter) {
    escapeFilter_ = std::move(filter);
    if (!filterInstalled_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        filterInstalled_ = true;
    }
}

bool X11KeyEventSource::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && escapeFilter_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The callback is asked last, so it runs for a first press of Escape but not for repeats
        // or other keys.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && escapeFilter_()) return true;
    }
    return QObject::eventFilter(watched, event);
}

void X11KeyEventSource::findSyntheticDevices() {
    Display* d = display_->get();
    syntheticDevices_.clear();
    const Atom xtestProperty = XInternAtom(d, "XTEST Device", True);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& dev = devices[i];
        // Master devices are skipped because sourceid, which readEvents() looks up, names the
        // slave device behind an event.
        if (dev.use != XISlaveKeyboard && dev.use != XISlavePointer) continue;
        bool xtest = QByteArray(dev.name).contains("XTEST");
        if (xtestProperty != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // A property of the expected shape, one 8-bit item, overrules the name: a device with
            // "XTEST" in its name and the value 0 is not synthetic. Otherwise the name decides.
            if (XIGetProperty(d, dev.deviceid, xtestProperty, 0, 1, False, AnyPropertyType, &type,
                              &format, &items, &after, &data) == Success &&
                data && items == 1 && format == 8) {
                xtest = data[0] != 0;
            }
            if (data) XFree(data);
        }
        if (xtest) syntheticDevices_.insert(dev.deviceid);
    }
    XIFreeDeviceInfo(devices);
}

void X11KeyEventSource::readEvents() {
    Display* d = display_->get();
    if (!display_->alive()) {
        // A closed socket stays readable, so an enabled notifier would fire without end.
        notifier_->setEnabled(false);
        return;
    }
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
        if (!XGetEventData(d, cookie)) continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            findSyntheticDevices();
        } else {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            KeyEdge edge;
            // A key code for key events but a button number for button presses, so it has to be
            // read together with edge.key.
            edge.code = raw->detail;
            edge.synthetic = syntheticDevices_.count(raw->sourceid) > 0;
            if (cookie->evtype == XI_RawButtonPress) {
                edge.key = KeyEdge::Key::button;
                edge.down = true;
            } else {
                edge.down = cookie->evtype == XI_RawKeyPress;
                edge.repeat = (raw->flags & XIKeyRepeat) != 0;
                edge.key = raw->detail == rightAltCode  ? KeyEdge::Key::rightAlt
                           : raw->detail == leftAltCode ? KeyEdge::Key::leftAlt
                           : raw->detail == escapeCode  ? KeyEdge::Key::escape
                                                        : KeyEdge::Key::other;
            }
            // Frees what raw points to. The edge holds plain copies by now, so the handler can run
            // after it.
            XFreeEventData(d, cookie);
            if (handler_) handler_(edge);
            continue;
        }
        XFreeEventData(d, cookie);
    }
}

}  // namespace orvel
