#pragma once

#include "platform/AudioDevices.h"

namespace orvel {

class FakeAudioDevices : public AudioDevices {
  public:
    QList<AudioInput> inputs() const override { return list; }
    QList<AudioInput> list{{QStringLiteral("fake"), QStringLiteral("Fake Microphone")}};
};

}  // namespace orvel
