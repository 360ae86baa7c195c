#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/KeySynthesizer.h"

namespace orvel {

// A keyboard that types into an in-memory field: a key carrying a code point adds it, Shift
// with Enter adds the field's line break, Tab adds a tab. It also checks the rules a real
// display needs: only spare keys are remapped, a key is never remapped while the field has not
// yet read a tap of it, and Caps Lock is released during a job.
//
// A late reader keeps the taps until consume() and reads them then with the keymap of that
// moment, as an application that reads its events late does.
class FakeKeySynthesizer : public KeySynthesizer {
  public:
    FakeKeySynthesizer();

    std::vector<int> beginJob() override;
    std::map<char32_t, LayoutKey> layoutKeys(qint64 pid) override;
    bool layoutHolds(bool shiftDown) override;
    bool remap(const std::vector<KeyAssignment>& assignments) override;
    bool key(int code, bool down) override;
    int namedKey(NamedKey key) const override;
    void pause(std::chrono::microseconds duration) override;
    void endJob() override;
    std::map<int, char32_t> keep(const std::set<int>& codes) override;

    QString typed() const;
    void setTyped(const QString& text);
    // A late reader takes in the taps it has kept, at most `most` of them, the first first;
    // answers how many it took.
    int consume(int most = std::numeric_limits<int>::max());

    // Called on the typing thread after each code point or control key reaches the field,
    // with the number that arrived so far in this job.
    std::function<void(int arrived)> onArrival;
    // Called on the typing thread after each key press, read or not, with the presses so far.
    std::function<void(int taps)> onPress;

    // Setup.
    std::vector<int> spares;
    QString lineBreak = QStringLiteral("\n");  // what the field makes of Shift+Enter
    bool capsLocked = false;
    bool lateReader = false;
    // Each change reaches the field only after the next tap, which it drops: a target that
    // applies keymap changes late.
    bool dropFirstTapAfterChange = false;
    // A change reaches the field only at its next turn(), and taps before it are lost: a target
    // that reads the keymap on another connection than its key events.
    bool changesReachOnTurn = false;
    // The line-break key reaches the field only at its next turn(), behind taps made before
    // that: a target that handles it on another path than text keys.
    bool lineBreaksOnTurn = false;
    // The taps since the last turn() reach the field only then, the last first: an input
    // method's module that answers keys in its own time.
    bool reversesBursts = false;
    void turn();
    std::set<int> grabbed;  // keys another client holds a grab on
    // The layout's keys: a tap types the character whose Shift state matches.
    std::map<char32_t, LayoutKey> layout;
    // The user holds a modifier for that many more layoutHolds() checks, which answer false;
    // a layout key tapped meanwhile types nothing (a shortcut).
    int modifierHeldChecks = 0;

    // What happened.
    struct Record {
        int jobs = 0;
        int remaps = 0;
        int keyTaps = 0;
        int lostTaps = 0;       // a key pressed without a symbol on it
        int unsafeRemaps = 0;   // a key remapped while a tap of it is still unread
        int foreignRemaps = 0;  // a key remapped that is not a spare
        int layoutTaps = 0;     // taps of layout keys
        int shortcutTaps = 0;   // layout keys tapped while the user held a modifier
        std::chrono::microseconds paused{0};
    };
    Record record() const;

  private:
    // The field reads one key event; answers the hook to call, if any.
    std::function<void(int)> readLocked(int code);
    // The character a layout key types at the Shift state of now, or 0.
    char32_t layoutSymbol(int code) const;

    mutable std::mutex mutex_;
    QString text_;
    std::map<int, char32_t> mapped_;
    // Taps a late reader has not read yet, and whether Shift was down at each.
    std::deque<std::pair<int, bool>> unread_;
    bool dropNextTap_ = false;
    bool changePending_ = false;
    QString pendingBreaks_;
    std::vector<int> burst_;  // taps a reversing field has not read yet
    std::set<int> pressed_;
    bool capsAtStart_ = false;
    bool inJob_ = false;
    std::set<int> kept_;
    int arrived_ = 0;
    Record record_;
};

}  // namespace orvel
