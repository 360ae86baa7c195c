#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

// One audio input as the desktop names it: its id is what the settings keep ("microphoneUID").
struct AudioInput {
    QString id;
    QString name;
    bool operator==(const AudioInput&) const = default;
};

// The audio inputs the desktop offers. "Microphone permission" here means that one exists.
class AudioDevices {
  public:
    virtual ~AudioDevices() = default;
    // The inputs, the default first; empty without an input or an audio server.
    virtual QList<AudioInput> inputs() const = 0;

    // Their ids, in the same order.
    QStringList inputIds() const {
        QStringList ids;
        for (const AudioInput& input : inputs()) ids.append(input.id);
        return ids;
    }
};

}  // namespace orvel
