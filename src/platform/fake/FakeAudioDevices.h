/*
 * Answers with a device list that a test may replace, counting calls in a mutable field because
 * inputs() is const.
 */
#pragma once

#include "platform/AudioDevices.h"

namespace orvel {

class FakeAudioDevices : public AudioDevices {
  public:
    QList<AudioInput> inputs() const override {
        ++reads;
        return list;
    }
    QList<AudioInput> list{{QStringLiteral("fake"), QStringLiteral("Fake Microphone")}};
    mutable int reads = 0;
};

}  // namespace orvel
