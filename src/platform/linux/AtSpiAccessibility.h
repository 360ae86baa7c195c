#pragma once

#include <memory>

#include "platform/Accessibility.h"

namespace orvel {

class GLibWorker;

// Focused elements through AT-SPI 2. Every libatspi call runs on one worker thread, shared by
// all instances (libatspi is one per process and not thread-safe), whose GLib context no other
// thread iterates; each D-Bus call has a short timeout, and a caller waits a bounded time for
// its answer: a hung application reads as "unreadable", never as a hang of ours. Create it on
// the main thread, before the main loop dispatches anything of libatspi's.
class AtSpiAccessibility : public Accessibility {
  public:
    AtSpiAccessibility();
    ~AtSpiAccessibility() override;

    // Call first in main, before the application object exists. libatspi parks every new
    // connection on GLib's default context for a moment before the worker takes it home;
    // Qt's GLib event dispatcher would dispatch it on the main thread meanwhile, racing the
    // worker (a crash inside libdbus was seen). Qt's own dispatcher never touches GLib.
    static void keepGLibOffTheMainThread();

    QCoro::Task<qint64> focusedApplicationPid() override;
    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 pid) override;
    QCoro::Task<TextSnapshot> focusedText(qint64 pid) override;

    // Converts code point offsets of an AT-SPI text into UTF-16 offsets of its normalised
    // form (every line break "\n"); answers the normalised text.
    static QString normalize(const QString& text, std::vector<qint64>* utf16OfCodePoint);

  private:
    std::shared_ptr<GLibWorker> worker_;
};

}  // namespace orvel
