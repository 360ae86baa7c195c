#pragma once

#include "platform/AudioDevices.h"

namespace orvel {

// The audio inputs of the PulseAudio (or PipeWire) server. Until Qt Multimedia has connected
// for a recording or playback they are asked for over a connection of their own that ends with
// the answer: Qt's first use keeps a connection, a thread and the server's device lists for the
// rest of the process, which an Orvel that has only looked for a microphone needs not hold.
// The ids are the server's source names, as Qt Multimedia's, so a kept choice finds its device
// when recording.
class PulseAudioDevices : public AudioDevices {
  public:
    QList<AudioInput> inputs() const override;

  private:
    static QList<AudioInput> qtInputs();
};

}  // namespace orvel
