#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace orvel {

// The format of float audio inside the application: 32-bit float samples, one plane per
// channel (non-interleaved).
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    bool operator==(const AudioFormat&) const = default;
};

// A block of float audio: a fixed capacity and the number of frames in use.
class AudioBuffer {
  public:
    // Absent when the format is not valid.
    static std::optional<AudioBuffer> create(AudioFormat format, quint32 frameCapacity);

    const AudioFormat& format() const { return format_; }
    quint32 frameCapacity() const { return frameCapacity_; }
    quint32 frameLength() const { return frameLength_; }
    void setFrameLength(quint32 frames);  // clamped to the capacity

    float* channelData(int channel) { return planes_[size_t(channel)].data(); }
    const float* channelData(int channel) const { return planes_[size_t(channel)].data(); }

  private:
    AudioBuffer(AudioFormat format, quint32 frameCapacity);

    AudioFormat format_;
    quint32 frameCapacity_ = 0;
    quint32 frameLength_ = 0;
    std::vector<std::vector<float>> planes_;
};

}  // namespace orvel
