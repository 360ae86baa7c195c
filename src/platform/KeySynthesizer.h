#pragma once

#include <QtGlobal>

#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace orvel {

// Puts one Unicode code point on a spare key code; code point 0 empties the key.
struct KeyAssignment {
    int code = 0;
    char32_t codePoint = 0;
};

// A key of the keyboard layout that types a character as it is, with Shift held or not.
struct LayoutKey {
    int code = 0;
    bool shift = false;
    bool operator==(const LayoutKey&) const = default;
};

// Synthetic key events for typing into whatever window has the keyboard focus. Characters
// travel on spare key codes, keys that carry no symbol of their own, remapped to their Unicode
// symbols for the length of a typing job, so that input methods and keyboard layouts leave
// them alone and no application can take a tap for a key's own function.
//
// Every call comes from the typing thread, inside one job at a time.
class KeySynthesizer {
  public:
    enum class NamedKey { shift, enter, tab };

    virtual ~KeySynthesizer() = default;

    // Opens a job: Caps Lock is released for its length, and the spare key codes that may
    // carry characters are answered (empty when nothing can be typed): keys without symbols
    // that no other client has grabbed.
    virtual std::vector<int> beginJob() = 0;
    // The characters keys of the current layout type as they are for the application pid, at
    // the keyboard state of the job's start (no modifier held, Caps Lock released): empty where
    // an input method may take the keys in. Asked after beginJob.
    virtual std::map<char32_t, LayoutKey> layoutKeys(qint64 pid) = 0;
    // The keyboard is still in the state layoutKeys answered for (Shift held by us or not): no
    // other modifier held or latched, the same layout group. A layout key is tapped only then.
    virtual bool layoutHolds(bool shiftDown) = 0;
    // Maps each code point onto its key in one change; answers whether the change was made.
    // It is not when another client has grabbed one of the keys meanwhile.
    virtual bool remap(const std::vector<KeyAssignment>& assignments) = 0;
    virtual bool key(int code, bool down) = 0;
    virtual int namedKey(NamedKey key) const = 0;
    // Waits on the typing thread; pacing that lets the receiving applications keep up.
    virtual void pause(std::chrono::microseconds duration) = 0;
    // Closes the job: the spare keys are empty again, but for the kept ones, and Caps Lock is
    // as it was.
    virtual void endJob() = 0;
    // Keys of this job or of earlier ones that a target may still read taps on: each stays as
    // it is, its symbol or none, and is no spare key of any job, until a later call leaves it
    // out. A key left out is emptied at once between jobs, or when the job ends. Answers the
    // code point each kept key carries (none for an empty one).
    virtual std::map<int, char32_t> keep(const std::set<int>& codes) = 0;
};

}  // namespace orvel
