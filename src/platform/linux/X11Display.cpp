/*
 * Opens X connections whose protocol errors are stored instead of ending the process. Xlib has one
 * error handler per process, so a shared registry maps each open connection to its first pending
 * error. Errors arrive late, so syncError() makes a round trip before it reads and clears the
 * entry. A lost connection sets a flag, after which syncError() answers BadImplementation.
 */
#include "X11Display.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

#include "support/Log.h"

namespace orvel {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<Display*, int> firstError;  // our displays and their pending error
    XErrorHandler previous = nullptr;
};

Registry& registry() {
    static Registry r;
    return r;
}

int onError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(registry().mutex);
        const auto it = registry().firstError.find(display);
        if (it != registry().firstError.end()) {
            // Windows vanish all the time; the caller reads the code and decides.
            if (it->second == 0) it->second = event->error_code;
            return 0;
        }
        previous = registry().previous;
    }
    // Another library's display: its own handler decides, but the default one would exit.
    return previous ? previous(display, event) : 0;
}

void onIoError(Display*, void* self) {
    static_cast<X11Display*>(self)->markDead();
}

}  // namespace

X11Display::X11Display() {
    static std::once_flag installed;
    // Done once per process: a second XSetErrorHandler would return onError itself as the previous
    // handler, and an error on a foreign display would then call it without end.
    std::call_once(installed, [] { registry().previous = XSetErrorHandler(&onError); });
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    XSetIOErrorExitHandler(display_, &onIoError, this);
    std::lock_guard lock(registry().mutex);
    registry().firstError[display_] = 0;
}

X11Display::~X11Display() {
    if (!display_) return;
    {
        std::lock_guard lock(registry().mutex);
        registry().firstError.erase(display_);
    }
    XCloseDisplay(display_);
}

int X11Display::syncError() {
    if (!display_) return BadImplementation;
    if (!dead_) XSync(display_, False);
    // Locked only after XSync, which can run onError() on this thread; that takes the same mutex
    // and would deadlock.
    std::lock_guard lock(registry().mutex);
    int& pending = registry().firstError[display_];
    const int code = dead_ ? BadImplementation : pending;
    pending = 0;
    return code;
}

void X11Display::markDead() {
    dead_ = true;
    logEvent("x11 connection lost");
}

std::vector<unsigned long> windowProperty(Display* d, unsigned long window, unsigned long name,
                                          unsigned long type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // Reads at most 64 items; a longer property is cut there.
    if (XGetWindowProperty(d, window, name, 0, 64, False, type, &actual, &format, &items, &after,
                           &data) == Success &&
        data && format == 32) {
        // Xlib delivers format 32 items as unsigned long, 8 bytes each on 64-bit Linux, hence the
        // cast to that type.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + items);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace orvel
