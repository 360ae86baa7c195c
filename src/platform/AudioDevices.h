#pragma once

#include <QStringList>

namespace orvel {

// The audio inputs the desktop offers. "Microphone permission" here means that one exists.
class AudioDevices {
  public:
    virtual ~AudioDevices() = default;
    // Ids of the inputs, the default first; empty without an input or an audio server.
    virtual QStringList inputIds() const = 0;
};

}  // namespace orvel
