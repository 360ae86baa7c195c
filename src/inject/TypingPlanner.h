#pragma once

#include <QString>

#include <map>
#include <set>
#include <vector>

#include "platform/KeySynthesizer.h"

namespace orvel {

// One step of typing a text on spare keys.
struct TypingStep {
    enum class Kind { remap, tap, lineBreak, tab };

    Kind kind = Kind::tap;
    std::vector<KeyAssignment> assignments;  // remap: one change of the keymap
    bool afterQuiet = false;       // remap: keys just tapped change too, so wait longer before it
    int code = 0;                  // tap: the key of one code point
    bool startsCharacter = false;  // tap: the first code point of a character
};

// Turns a text into key taps on spare key codes and the keymap changes they need, in as few
// changes as it can: each change comes with a pause while every application re-reads the
// keymap, and that pause is what limits the typing speed.
//
// An application may read the keymap late, so a key must not change right after it was
// tapped: a change never touches the keys tapped since the change before it. For that, a
// batch (the taps between two changes) uses at most half of the spare keys, and a symbol
// still on a key is used again without a change.
class TypingPlanner {
  public:
    // The longest character typed, in UTF-16 units.
    static constexpr int maxCharacterUnits = 20;

    explicit TypingPlanner(std::vector<int> spares);

    // Lines split at "\n" (a CR before it is dropped) and joined by line breaks; a tab is the
    // Tab key; characters longer than maxCharacterUnits and other control characters are
    // skipped.
    std::vector<TypingStep> plan(const QString& text);

  private:
    void planCharacter(const QString& character, std::vector<TypingStep>& steps);
    int keyFor(char32_t codePoint, std::vector<TypingStep>& steps);
    int takeFreeKey();
    void startBatch(std::vector<TypingStep>& steps);

    std::vector<int> spares_;
    size_t batchLimit_;
    std::map<int, char32_t> symbolOn_;  // what each spare key carries now
    std::map<char32_t, int> keyOf_;
    std::map<int, long> lastUse_;
    long clock_ = 0;
    std::set<int> tappedInBatch_;
    std::set<int> assignedInBatch_;
    std::set<int> frozen_;  // tapped in the batch before this one
    int openRemap_ = -1;    // index of the current batch's remap step, -1 before it needs one
};

}  // namespace orvel
