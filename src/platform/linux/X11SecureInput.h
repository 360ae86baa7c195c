#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

#include "X11Display.h"
#include "platform/Accessibility.h"
#include "platform/SecureInput.h"

namespace orvel {

// Secure input on X11: another client holds the keyboard (screen locker, pinentry, keyring
// prompt) or the focused field is a password field. The grab is found by asking for one on a
// window of ours that is never mapped: the server answers "already grabbed" before it looks
// at the window, and otherwise refuses the unmapped window without ever activating a grab, so
// no window loses the focus. The answer is cached for other threads. On the main thread the
// grab is probed when asked; the focused field is read in the background, so the answer for it
// is the last one read, kept fresh while anyone keeps asking.
class X11SecureInput : public QObject, public SecureInput {
    Q_OBJECT

  public:
    explicit X11SecureInput(Accessibility& accessibility, QObject* parent = nullptr);
    ~X11SecureInput() override;

    bool isSecureInputEnabled() const override;

    // Probes both now (main thread) and answers the fresh state.
    QCoro::Task<bool> refresh() override;
    bool keyboardGrabbedElsewhere();
    QCoro::Task<bool> passwordFieldFocused();

  private:
    // Probes the grab now and starts a read of the focused field unless one is out.
    bool refreshSoon();
    QCoro::Task<void> readPasswordField();

    Accessibility& accessibility_;
    std::unique_ptr<X11Display> display_;
    unsigned long probeWindow_ = 0;  // on display_, never mapped
    std::atomic<bool> grabbed_{false};
    std::atomic<bool> password_{false};
    bool reading_ = false;
    mutable std::atomic<qint64> refreshedAtMs_{0};
    mutable std::atomic<qint64> askedOffMainAtMs_{0};
    QTimer timer_;
};

}  // namespace orvel
