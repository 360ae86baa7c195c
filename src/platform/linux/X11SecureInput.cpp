#include "X11SecureInput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <X11/Xlib.h>

namespace orvel {
namespace {

constexpr qint64 kFreshMs = 100;
constexpr qint64 kOffMainInterestMs = 2000;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

X11SecureInput::X11SecureInput(Accessibility& accessibility, QObject* parent)
    : QObject(parent), accessibility_(accessibility) {
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (nowMs() - askedOffMainAtMs_.load() < kOffMainInterestMs) refresh();
    });
    timer_.start();
}

X11SecureInput::~X11SecureInput() = default;

bool X11SecureInput::isSecureInputEnabled() const {
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    if (!onMain) {
        askedOffMainAtMs_.store(nowMs());
        return cached_.load();
    }
    if (nowMs() - refreshedAtMs_.load() >= kFreshMs) {
        return const_cast<X11SecureInput*>(this)->refresh();
    }
    return cached_.load();
}

bool X11SecureInput::refresh() {
    const bool secure = keyboardGrabbedElsewhere() || passwordFieldFocused();
    cached_.store(secure);
    refreshedAtMs_.store(nowMs());
    return secure;
}

bool X11SecureInput::keyboardGrabbedElsewhere() {
    if (!display_ || !*display_) display_ = std::make_unique<X11Display>();
    if (!*display_) return false;
    Display* d = display_->get();
    const int result =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    display_->syncError();
    return result == AlreadyGrabbed || result == GrabFrozen;
}

bool X11SecureInput::passwordFieldFocused() {
    const qint64 pid = accessibility_.focusedApplicationPid();
    if (pid <= 0) return false;
    const std::optional<FocusedElement> element = accessibility_.focusedElement(pid);
    return element && element->isPassword;
}

}  // namespace orvel
