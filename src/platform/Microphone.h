#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <tl/expected.hpp>

namespace orvel {

// How a microphone delivers its samples: interleaved frames of one sample per channel.
struct MicrophoneFormat {
    enum class Sample { int16, float32 };

    int sampleRate = 0;
    int channelCount = 0;
    Sample sample = Sample::int16;

    int bytesPerFrame() const { return channelCount * (sample == Sample::int16 ? 2 : 4); }
    bool operator==(const MicrophoneFormat&) const = default;
};

struct MicrophoneError {
    enum class Kind {
        noInputDevice,  // no input device, or no audio server to ask
        openFailed,     // the device exists but would not start recording
    };
    Kind kind = Kind::openFailed;
    QString description;  // shown to the user as it is
};

// One audio input, recording on a thread of its own. The owner starts and stops it from one
// thread (the main thread); the sink runs on the capture thread with each block as the device
// delivers it, in the device's format (a block may end inside a frame).
class Microphone {
  public:
    using Sink = std::function<void(const MicrophoneFormat& format, const QByteArray& bytes)>;

    virtual ~Microphone() = default;

    // Records from the input whose id is deviceUid; an empty or unknown id records from the
    // system's default input. Answers the format the sink will receive.
    virtual tl::expected<MicrophoneFormat, MicrophoneError> start(const QString& deviceUid,
                                                                  Sink sink) = 0;
    // Stops recording; once it returns the sink is never called again. Safe in any state.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

}  // namespace orvel
