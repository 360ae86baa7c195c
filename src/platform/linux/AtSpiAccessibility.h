#pragma once

#include <memory>

#include "platform/Accessibility.h"

namespace orvel {

// Focused elements through AT-SPI 2. Every libatspi call runs on one worker thread of its own
// (libatspi is not thread-safe and dispatches on the main context it is given), each D-Bus
// call has a short timeout, and a caller waits a bounded time for its answer: a hung
// application reads as "unreadable", never as a hang of ours.
class AtSpiAccessibility : public Accessibility {
  public:
    AtSpiAccessibility();
    ~AtSpiAccessibility() override;

    qint64 focusedApplicationPid() override;
    std::optional<FocusedElement> focusedElement(qint64 pid) override;
    TextSnapshot focusedText(qint64 pid) override;

    // Converts code point offsets of an AT-SPI text into UTF-16 offsets of its normalised
    // form (every line break "\n"); answers the normalised text.
    static QString normalize(const QString& text, std::vector<qint64>* utf16OfCodePoint);

    struct Worker;

  private:
    std::unique_ptr<Worker> worker_;
};

}  // namespace orvel
