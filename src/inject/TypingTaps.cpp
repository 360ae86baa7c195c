#include "TypingTaps.h"

#include <algorithm>

#include "support/Log.h"

namespace orvel {
namespace {

// How often, and how long, the taps wait for the keyboard's modifiers to come back.
constexpr std::chrono::milliseconds kLayoutPoll{10};
constexpr std::chrono::seconds kLayoutGiveUp{10};

}  // namespace

bool TypingTaps::changeKeys(KeySynthesizer& keys, Pacing pacing, const TypingBatch& batch) {
    if (batch.afterQuiet) keys.pause(pacing.settle * 2);
    if (!keys.remap(batch.change)) {
        logEvent("typing key change refused");
        return false;
    }
    // Applications re-read the keymap before the taps that need it; the taps also wait for a
    // read of the field made after the change, and for pacing.settle since it (tapSteps), a
    // margin for a target that takes the change on a connection of its own in the same turn.
    return true;
}

// Waits on the typing thread until the keyboard is in the state the layout keys were taken in:
// a modifier the user holds would turn a layout key's tap into another character or a shortcut.
// False when a cancel came first or the state did not come back in time.
bool TypingTaps::layoutReady(KeySynthesizer& keys, bool shiftDown, const InsertCancel& cancels,
                             uint64_t generation) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + kLayoutGiveUp;
    bool logged = false;
    while (!keys.layoutHolds(shiftDown)) {
        if (!logged) logEvent("typing waits for the keyboard's modifiers");
        logged = true;
        if (cancels.isCancelled(generation) || steady_clock::now() > end) return false;
        keys.pause(kLayoutPoll);
    }
    return true;
}

bool TypingTaps::tapSteps(KeySynthesizer& keys, Pacing pacing, const std::vector<TypingStep>& steps,
                          const InsertCancel& cancels, uint64_t generation,
                          std::chrono::steady_clock::time_point notBefore) {
    using Kind = TypingStep::Kind;
    if (cancels.isCancelled(generation)) return false;
    const auto settling = notBefore - std::chrono::steady_clock::now();
    if (settling.count() > 0) {
        keys.pause(std::chrono::duration_cast<std::chrono::microseconds>(settling));
    }
    const int shift = keys.namedKey(KeySynthesizer::NamedKey::shift);
    bool shiftDown = false;  // held by us for layout keys that need it
    const auto holdShift = [&](bool down) {
        if (shiftDown == down) return;
        keys.key(shift, down);
        shiftDown = down;
    };
    int last = 0;
    bool whole = true;
    for (const TypingStep& step : steps) {
        if (step.startsCharacter && cancels.isCancelled(generation)) {
            whole = false;
            break;
        }
        if (step.kind != Kind::tap || !step.layout) holdShift(false);
        switch (step.kind) {
            case Kind::tap:
                if (step.layout) {
                    // Shift stays down across a run of capitals.
                    if (!layoutReady(keys, shiftDown, cancels, generation)) {
                        whole = false;
                        break;
                    }
                    holdShift(step.shift);
                }
                // A release and a press of one key at the same server time read as the key
                // repeating: a key tapped again waits. Other keys follow at once; the server
                // takes the events in order.
                if (step.code == last) keys.pause(pacing.keyDelay);
                keys.key(step.code, true);
                keys.key(step.code, false);
                last = step.code;
                break;
            case Kind::tab: {
                const int tab = keys.namedKey(KeySynthesizer::NamedKey::tab);
                keys.key(tab, true);
                keys.key(tab, false);
                keys.pause(pacing.keyDelay);
                break;
            }
            case Kind::lineBreak: {
                const int enter = keys.namedKey(KeySynthesizer::NamedKey::enter);
                keys.key(shift, true);
                keys.pause(pacing.lineBreakStep);
                keys.key(enter, true);
                keys.pause(pacing.lineBreakStep);
                keys.key(enter, false);
                keys.pause(pacing.lineBreakStep);
                keys.key(shift, false);
                keys.pause(pacing.lineBreakEnd);
                break;
            }
        }
        if (!whole) break;
    }
    holdShift(false);
    // The server has taken every tap when this returns: the waits after it count from then.
    keys.pause(std::chrono::microseconds{0});
    return whole;
}

std::vector<qsizetype> TypingTaps::stepEnds(const TypingBatch& batch) {
    std::vector<qsizetype> ends;
    qsizetype at = 0;
    for (const TypingStep& step : batch.steps) {
        at += step.kind == TypingStep::Kind::tap && at < batch.text.size() &&
                      batch.text.at(at).isHighSurrogate()
                  ? 2
                  : 1;
        ends.push_back(std::min(at, batch.text.size()));
    }
    return ends;
}

}  // namespace orvel
