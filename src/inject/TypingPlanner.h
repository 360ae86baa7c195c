#pragma once

#include <QString>

#include <map>
#include <vector>

#include "platform/KeySynthesizer.h"

namespace orvel {

// One key event step of typing a text on spare keys.
struct TypingStep {
    enum class Kind { tap, lineBreak, tab };

    Kind kind = Kind::tap;
    int code = 0;                  // tap: the key of one code point
    bool startsCharacter = false;  // the first step of a character
    // tap: a key of the keyboard layout typing its own symbol, with Shift held where marked;
    // no keymap change touches it.
    bool layout = false;
    bool shift = false;
    // The field must show the steps of the batch before this one before it is tapped: after a
    // line break, after a run of maxRunTaps taps, and before the text's last run.
    bool afterShown = false;
};

// The taps typed between two keymap changes, and the change before them.
struct TypingBatch {
    // One change of the keymap before the steps; a code point of 0 empties the key.
    std::vector<KeyAssignment> change;
    // The change gives a key just tapped another symbol: wait longer before it.
    bool afterQuiet = false;
    // How many batches before this one the target must have read before the change: the
    // change touches no key tapped after them.
    size_t readBefore = 0;
    std::vector<TypingStep> steps;
    QString text;  // what the steps type, line breaks as "\n"
};

// Turns a text into batches of key taps on spare key codes, each after one keymap change.
// Code points a key of the keyboard layout types as it is go on that key instead, in whatever
// batch is being filled: they need no change, and a target reading the keymap late still reads
// them right.
//
// Applications read the keymap in their own time, so typing pauses between batches until the
// target has shown what was typed (the caller's part). What the planner ensures is that a
// target still holding the keymap before a change drops a character at worst and never types
// a wrong one: the spare keys form groups that batches use in turn, and each change empties
// the group the next batch takes, so every key a batch gives a new symbol was empty before its
// change. With three groups a change leaves the keys of the batch just typed alone, so it can
// be made while the target is still reading that batch: it only needs the batch before read.
// A symbol is reused within a batch; a batch whose group is full also taps the symbols still on
// the keys of the batch before, and the change after it then waits until it has been read.
class TypingPlanner {
  public:
    // The longest character typed, in UTF-16 units.
    static constexpr int maxCharacterUnits = 20;
    // The most taps of a batch typed before the field must show them, and of the text's last
    // run. A busy target takes a while to show a long burst, longer than the checks after
    // typing wait: runs it shows one by one leave those checks only the last, which is kept
    // about a batch of spare keys with a few repeats. The runs before it may be longer; each
    // wait costs a read.
    static constexpr int maxRunTaps = 96;
    static constexpr int lastRunTaps = 24;

    // layout: the code points the layout's own keys type (empty where an input method may take
    // the keys in). oneChange: a text whose characters on spare keys all fit them at once goes
    // in one batch, with no change to wait for: for a target typed blind, whose every wait is
    // a fixed one.
    explicit TypingPlanner(std::vector<int> spares, std::map<char32_t, LayoutKey> layout = {},
                           bool oneChange = false);

    // Lines split at "\n" (a CR before it is dropped) and joined by line breaks; a tab is the
    // Tab key (the caller leaves tabs only where that types one); characters longer than
    // maxCharacterUnits and other control characters are skipped. A run never splits a
    // character.
    std::vector<TypingBatch> plan(const QString& text);
    // Some character of text would go on a spare key: one with a symbol that no key of layout
    // types.
    static bool needsSpareKeys(const QString& text, const std::map<char32_t, LayoutKey>& layout);

  private:
    void planCharacter(const QString& character);
    void push(TypingStep step, const QString& text);
    void shortenLastRun();
    bool fits(const std::vector<char32_t>& codePoints) const;
    int keyFor(char32_t codePoint);
    void startBatch();
    TypingBatch& current();

    int heldBefore(char32_t cp) const;
    void touch(int code);

    std::map<char32_t, LayoutKey> layout_;
    std::vector<int> spares_;
    bool oneChange_ = false;
    std::vector<std::vector<int>> groups_;
    size_t group_ = 0;
    std::map<int, char32_t> symbolOn_;
    std::map<int, size_t> lastTapIn_;  // the last batch that tapped each key
    std::map<char32_t, int> keyOf_;    // in the current batch
    std::vector<TypingBatch> batches_;
    int runTaps_ = 0;          // taps of the current run of the current batch
    bool breakEnded_ = false;  // the last step was a line break
};

}  // namespace orvel
