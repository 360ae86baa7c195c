#include "X11SecureInput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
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
        if (nowMs() - askedOffMainAtMs_.load() < kOffMainInterestMs) refreshSoon();
    });
    timer_.start();
}

X11SecureInput::~X11SecureInput() {
    if (display_ && *display_ && probeWindow_) XDestroyWindow(display_->get(), probeWindow_);
}

bool X11SecureInput::isSecureInputEnabled() const {
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    if (!onMain) {
        askedOffMainAtMs_.store(nowMs());
        return grabbed_.load() || password_.load();
    }
    X11SecureInput* self = const_cast<X11SecureInput*>(this);
    if (nowMs() - refreshedAtMs_.load() >= kFreshMs) return self->refreshSoon();
    // The grab is asked afresh every time, one round trip: a caller about to type learns of a
    // locker that took the keyboard a moment ago. Only the field's slower read is kept a while.
    self->grabbed_.store(self->keyboardGrabbedElsewhere());
    return grabbed_.load() || password_.load();
}

bool X11SecureInput::refreshSoon() {
    grabbed_.store(keyboardGrabbedElsewhere());
    refreshedAtMs_.store(nowMs());
    if (!reading_) {
        // Runs on by itself; its answer lands in the cache.
        QCoro::Task<void> reading = readPasswordField();
    }
    return grabbed_.load() || password_.load();
}

QCoro::Task<void> X11SecureInput::readPasswordField() {
    QPointer<X11SecureInput> self(this);
    reading_ = true;
    QCoro::Task<bool> reading = passwordFieldFocused();
    const bool password = co_await reading;
    if (!self) co_return;
    password_.store(password);
    reading_ = false;
}

QCoro::Task<bool> X11SecureInput::refresh() {
    QPointer<X11SecureInput> self(this);
    grabbed_.store(keyboardGrabbedElsewhere());
    // What the last read found was about the field focused then, not now.
    password_.store(false);
    QCoro::Task<bool> reading = passwordFieldFocused();
    const bool password = co_await reading;
    if (!self) co_return password;
    password_.store(password);
    grabbed_.store(keyboardGrabbedElsewhere());
    refreshedAtMs_.store(nowMs());
    co_return grabbed_.load() || password;
}

bool X11SecureInput::keyboardGrabbedElsewhere() {
    if (!display_ || !*display_) {
        display_ = std::make_unique<X11Display>();
        probeWindow_ = 0;
    }
    if (!*display_) return false;
    Display* d = display_->get();
    if (!probeWindow_) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        probeWindow_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly,
                                     CopyFromParent, CWOverrideRedirect, &attributes);
        if (display_->syncError() != 0) probeWindow_ = 0;
        if (!probeWindow_) return false;
    }
    const int result =
        XGrabKeyboard(d, probeWindow_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // Never expected on a window that is not mapped; released at once all the same.
    if (result == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    display_->syncError();
    return result == AlreadyGrabbed || result == GrabFrozen;
}

QCoro::Task<bool> X11SecureInput::passwordFieldFocused() {
    QPointer<X11SecureInput> self(this);
    QCoro::Task<qint64> readingApp = accessibility_.focusedApplicationPid();
    const qint64 pid = co_await readingApp;
    if (!self || pid <= 0) co_return false;
    QCoro::Task<std::optional<FocusedElement>> reading = accessibility_.focusedElement(pid);
    const std::optional<FocusedElement> element = co_await reading;
    co_return element && element->isPassword;
}

}  // namespace orvel
