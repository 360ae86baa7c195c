#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

#include "inject/InsertCancel.h"
#include "inject/TypingPlanner.h"
#include "platform/KeySynthesizer.h"

namespace orvel {

// The typing thread's part of a batch: its keymap change and its taps, paced for slow clients
// to keep up with the keymap changes. Every call blocks: run it off the main thread.
class TypingTaps {
  public:
    // Pauses between synthetic events (tests set them to zero; nothing sleeps in the fakes
    // anyway).
    struct Pacing {
        std::chrono::microseconds keyDelay{2000};  // before a key is tapped again
        std::chrono::microseconds settle{6000};
        std::chrono::microseconds lineBreakStep{3000};
        std::chrono::microseconds lineBreakEnd{8000};
    };

    // A batch's keymap change. False when it was refused.
    static bool changeKeys(KeySynthesizer& keys, Pacing pacing, const TypingBatch& batch);
    // Taps of a batch. False when a cancel stopped them.
    // notBefore: the first tap waits for it, the keymap change's settle (it runs while the field
    // is read).
    static bool tapSteps(KeySynthesizer& keys, Pacing pacing, const std::vector<TypingStep>& steps,
                         const InsertCancel& cancels, uint64_t generation,
                         std::chrono::steady_clock::time_point notBefore = {});
    // Where each step of a batch ends in its text, in UTF-16 units: a tap types one code point,
    // a tab or a line break one unit.
    static std::vector<qsizetype> stepEnds(const TypingBatch& batch);

  private:
    static bool layoutReady(KeySynthesizer& keys, bool shiftDown, const InsertCancel& cancels,
                            uint64_t generation);
};

}  // namespace orvel
