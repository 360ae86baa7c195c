/*
 * Sends fake input over its own X connection. The constructor looks for a keyboard device that
 * key() can send through; syntheticKey() and click() need only the display. Callers check ready()
 * first, as the sending methods do not.
 */
#include "XTestInput.h"

#include <QByteArray>

#include <X11/extensions/XTest.h>

namespace orvel::test {

XTestInput::XTestInput() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    int count = 0;
    XDeviceInfo* infos = XListInputDevices(display_, &count);
    for (int i = 0; i < count; ++i) {
        // XTest's own keyboard is listed as an extension keyboard too; taking it would make key()
        // no different from syntheticKey().
        if (infos[i].use == IsXExtensionKeyboard && !QByteArray(infos[i].name).contains("XTEST")) {
            keyboard_ = XOpenDevice(display_, infos[i].id);
            break;
        }
    }
    XFreeDeviceList(infos);
}

XTestInput::~XTestInput() {
    if (keyboard_) XCloseDevice(display_, keyboard_);
    if (display_) XCloseDisplay(display_);
}

void XTestInput::key(int code, bool down) {
    XTestFakeDeviceKeyEvent(display_, keyboard_, unsigned(code), down, nullptr, 0, CurrentTime);
    // Without the flush the event could wait in Xlib's buffer until a later request.
    XFlush(display_);
}

void XTestInput::syntheticKey(int code, bool down) {
    XTestFakeKeyEvent(display_, unsigned(code), down, CurrentTime);
    XFlush(display_);
}

void XTestInput::click(QPoint global) {
    XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
}

}  // namespace orvel::test
