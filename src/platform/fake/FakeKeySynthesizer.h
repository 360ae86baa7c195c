#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/KeySynthesizer.h"

namespace orvel {

// A keyboard that types into an in-memory field: a key carrying a code point adds it, Shift
// with Enter adds the field's line break, Tab adds a tab. It also checks the rules a real
// display needs: only spare keys are remapped, a key is never remapped while the applications
// may still be reading its previous symbol, and Caps Lock is released during a job.
class FakeKeySynthesizer : public KeySynthesizer {
  public:
    FakeKeySynthesizer();

    std::vector<int> beginJob() override;
    bool remap(const std::vector<KeyAssignment>& assignments) override;
    bool key(int code, bool down) override;
    int namedKey(NamedKey key) const override;
    void pause(std::chrono::microseconds duration) override;
    void endJob() override;

    QString typed() const;
    void setTyped(const QString& text);

    // Called on the typing thread after each code point or control key reaches the field,
    // with the number that arrived so far in this job.
    std::function<void(int arrived)> onArrival;

    // Setup.
    std::vector<int> spares;
    QString lineBreak = QStringLiteral("\n");  // what the field makes of Shift+Enter
    bool capsLocked = false;

    // What happened.
    struct Record {
        int jobs = 0;
        int remaps = 0;
        int keyTaps = 0;
        int lostTaps = 0;       // a key pressed without a symbol on it
        int unsafeRemaps = 0;   // a key remapped right after a tap of it
        int foreignRemaps = 0;  // a key remapped that is not a spare
        std::chrono::microseconds paused{0};
    };
    Record record() const;

  private:
    mutable std::mutex mutex_;
    QString text_;
    std::map<int, char32_t> mapped_;
    std::set<int> tappedSinceRemap_;
    std::set<int> pressed_;
    bool capsAtStart_ = false;
    int arrived_ = 0;
    Record record_;
};

}  // namespace orvel
