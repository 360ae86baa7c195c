#pragma once

#include <memory>
#include <optional>
#include <vector>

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

    // The unit an application counts a text's offsets in: GTK counts characters (code points),
    // Qt UTF-16 units. The two differ only past a character outside the BMP.
    enum class OffsetUnit { codePoint, utf16 };
    // The unit of a text whose application reported `count` for it, or nothing when the count
    // fits neither (the text changed between the two calls).
    static std::optional<OffsetUnit> unitOf(const QString& text, qint64 count);
    // Converts offsets of an AT-SPI text, counted in `unit`, into UTF-16 offsets of its
    // normalised form (every line break "\n"); answers the normalised text. offsets gets one
    // entry per unit of the text and one for its end.
    static QString normalize(const QString& text, OffsetUnit unit, std::vector<qint64>* offsets);

  private:
    std::shared_ptr<GLibWorker> worker_;
};

}  // namespace orvel
