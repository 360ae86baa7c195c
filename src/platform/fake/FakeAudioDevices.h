#pragma once

#include "platform/AudioDevices.h"

namespace orvel {

class FakeAudioDevices : public AudioDevices {
  public:
    QStringList inputIds() const override { return ids; }
    QStringList ids{QStringLiteral("fake")};
};

}  // namespace orvel
