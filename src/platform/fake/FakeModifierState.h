/*
 * Answers each hardwareFlags() call with the flags set beforehand and counts the calls.
 */
#pragma once

#include "platform/ModifierState.h"

namespace orvel {

class FakeModifierState : public ModifierState {
  public:
    quint64 hardwareFlags() override {
        ++reads;
        return flags;
    }

    quint64 flags = 0;
    int reads = 0;
};

}  // namespace orvel
