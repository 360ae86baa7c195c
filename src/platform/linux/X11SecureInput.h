#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

#include "X11Display.h"
#include "platform/Accessibility.h"
#include "platform/SecureInput.h"

namespace orvel {

// Secure input on X11: another client holds the keyboard (screen locker, pinentry, keyring
// prompt; found by trying a grab, released at once) or the focused field is a password
// field. The answer is cached for other threads; the main thread refreshes it when it asks,
// and keeps it fresh while other threads keep asking.
class X11SecureInput : public QObject, public SecureInput {
    Q_OBJECT

  public:
    explicit X11SecureInput(Accessibility& accessibility, QObject* parent = nullptr);
    ~X11SecureInput() override;

    bool isSecureInputEnabled() const override;

    // Probes now (main thread) and answers the fresh state.
    bool refresh();
    bool keyboardGrabbedElsewhere();
    bool passwordFieldFocused();

  private:
    Accessibility& accessibility_;
    std::unique_ptr<X11Display> display_;
    mutable std::atomic<bool> cached_{false};
    mutable std::atomic<qint64> refreshedAtMs_{0};
    mutable std::atomic<qint64> askedOffMainAtMs_{0};
    QTimer timer_;
};

}  // namespace orvel
