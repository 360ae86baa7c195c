#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

namespace orvel {

// Streaming sample-rate conversion of mono float audio with a windowed-sinc low-pass, so that
// nothing above the lower rate's Nyquist frequency folds back into speech. It keeps its
// history across calls: a stream fed in pieces gives exactly the output of the stream fed
// whole, and it never sees an end of stream.
class AudioResampler {
  public:
    AudioResampler(int inputRate, int outputRate);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    int inputRate() const { return inputRate_; }
    int outputRate() const { return outputRate_; }

    // Takes `frames` input samples and writes at most `capacity` output samples to `out`;
    // answers how many it wrote. Output that did not fit comes with the next call.
    quint32 process(const float* in, quint32 frames, float* out, quint32 capacity);

    // Output frames to allocate for `frames` input frames at bufferRate: every output
    // instant they can give, plus room for the filter's delay.
    static quint32 outputCapacity(double targetRate, double bufferRate, quint32 frames);

  private:
    float kernel(double distance) const;

    int inputRate_;
    int outputRate_;
    int halfWidth_ = 0;           // input samples on each side of an output instant
    double tableStep_ = 0;        // kernel table entries per input sample
    std::vector<float> table_;    // kernel from distance 0 to halfWidth_
    std::vector<float> history_;  // input not yet consumed, with halfWidth_ samples of context
    qint64 whole_ = 0;            // index in history_ of the next output instant …
    qint64 fraction_ = 0;         // … plus fraction_ / outputRate_ of an input sample
};

}  // namespace orvel
