#pragma once

#include <chrono>
#include <vector>

namespace orvel {

// Puts one Unicode code point on a spare key code; code point 0 empties the key.
struct KeyAssignment {
    int code = 0;
    char32_t codePoint = 0;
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
    // Maps each code point onto its key in one change; answers whether the change was made.
    // It is not when another client has grabbed one of the keys meanwhile.
    virtual bool remap(const std::vector<KeyAssignment>& assignments) = 0;
    virtual bool key(int code, bool down) = 0;
    virtual int namedKey(NamedKey key) const = 0;
    // Waits on the typing thread; pacing that lets the receiving applications keep up.
    virtual void pause(std::chrono::microseconds duration) = 0;
    // Closes the job: the spare keys are empty again and Caps Lock is as it was.
    virtual void endJob() = 0;
};

}  // namespace orvel
