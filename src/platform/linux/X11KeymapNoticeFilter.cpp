/*
 * Swallows keyboard map notices on their way to Qt's own event handling while held_ is set, and
 * lets everything else through. Returning true from nativeEventFilter() ends an event's way,
 * returning false passes it on. The constructor installs the filter only on the application's
 * thread, and installed_ tells the destructor whether there is something to take out again.
 */
#include "X11KeymapNoticeFilter.h"

#include <QCoreApplication>
#include <QThread>

#include <xcb/xcb.h>

namespace orvel {
namespace {

// The XKB event kind in the second byte of each XKB event.
constexpr uint8_t kXkbMapNotify = 1;

}  // namespace

X11KeymapNoticeFilter::X11KeymapNoticeFilter() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    app->installNativeEventFilter(this);
    installed_ = true;
}

X11KeymapNoticeFilter::~X11KeymapNoticeFilter() {
    if (installed_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool X11KeymapNoticeFilter::nativeEventFilter(const QByteArray& eventType, void* message,
                                              qintptr*) {
    if (!held_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent with SendEvent. Without it 0x22 and 0xA2 both
    // read as 34, a mapping notice.
    const int kind = event->response_type & 0x7f;
    if (kind == XCB_MAPPING_NOTIFY) {
        return static_cast<const xcb_mapping_notify_event_t*>(message)->request ==
               XCB_MAPPING_KEYBOARD;
    }
    const int xkb = xkbEventBase_;
    return xkb > 0 && kind == xkb && event->pad0 == kXkbMapNotify;
}

}  // namespace orvel
