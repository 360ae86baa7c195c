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

X11SecureInput::~X11SecureInput() = default;

bool X11SecureInput::isSecureInputEnabled() const {
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    if (!onMain) {
        askedOffMainAtMs_.store(nowMs());
        return grabbed_.load() || password_.load();
    }
    if (nowMs() - refreshedAtMs_.load() >= kFreshMs) {
        return const_cast<X11SecureInput*>(this)->refreshSoon();
    }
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
    QCoro::Task<bool> reading = passwordFieldFocused();
    const bool password = co_await reading;
    if (!self) co_return password;
    password_.store(password);
    grabbed_.store(keyboardGrabbedElsewhere());
    refreshedAtMs_.store(nowMs());
    co_return grabbed_.load() || password;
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
