#pragma once

#include "platform/AudioDevices.h"

namespace orvel {

// The audio inputs as Qt Multimedia lists them (PulseAudio or PipeWire sources).
class QtAudioDevices : public AudioDevices {
  public:
    QList<AudioInput> inputs() const override;
};

}  // namespace orvel
