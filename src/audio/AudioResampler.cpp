#include "AudioResampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel {
namespace {

// Zero crossings of the sinc on each side, at the filter's own rate; with the Blackman window
// this keeps aliases of speech far below the quietest recorded sound.
constexpr int kZeroCrossings = 16;
// The pass band ends a little below the lower Nyquist frequency to leave a transition band.
constexpr double kCutoff = 0.92;
constexpr int kTableResolution = 256;  // kernel entries per unit of the filter's rate

}  // namespace

AudioResampler::AudioResampler(int inputRate, int outputRate)
    : inputRate_(std::max(1, inputRate)), outputRate_(std::max(1, outputRate)) {
    if (inputRate_ == outputRate_) return;
    // Downsampling narrows the filter (and widens it in input samples) to the output's band.
    const double scale = std::min(1.0, double(outputRate_) / inputRate_);
    const double cutoff = kCutoff * scale;
    const double width = kZeroCrossings / scale;
    halfWidth_ = int(std::ceil(width));
    tableStep_ = kTableResolution / scale;
    table_.resize(size_t(std::ceil(width * tableStep_)) + 2);
    for (size_t i = 0; i < table_.size(); ++i) {
        const double x = i / tableStep_;
        if (x >= width) {
            table_[i] = 0;
            continue;
        }
        const double t = x / width;
        const double window =
            0.42 + 0.5 * std::cos(std::numbers::pi * t) + 0.08 * std::cos(2 * std::numbers::pi * t);
        const double arg = std::numbers::pi * cutoff * x;
        const double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
        table_[i] = float(cutoff * sinc * window);
    }
    // Silence before the first sample gives the first output instants their left context.
    history_.assign(size_t(halfWidth_), 0.0f);
    whole_ = halfWidth_;
}

AudioResampler::~AudioResampler() = default;

float AudioResampler::kernel(double distance) const {
    const double position = std::abs(distance) * tableStep_;
    const size_t i = size_t(position);
    if (i + 1 >= table_.size()) return 0;
    const float f = float(position - double(i));
    return table_[i] + (table_[i + 1] - table_[i]) * f;
}

quint32 AudioResampler::process(const float* in, quint32 frames, float* out, quint32 capacity) {
    if (inputRate_ == outputRate_) {
        const quint32 n = std::min(frames, capacity);
        std::copy(in, in + n, out);
        return n;
    }
    history_.insert(history_.end(), in, in + frames);
    quint32 written = 0;
    const qint64 available = qint64(history_.size());
    while (written < capacity && whole_ + halfWidth_ < available) {
        const double frac = double(fraction_) / outputRate_;
        double sum = 0;
        for (qint64 k = -halfWidth_ + 1; k <= halfWidth_; ++k)
            sum += double(history_[size_t(whole_ + k)]) * kernel(double(k) - frac);
        out[written++] = float(sum);
        // Exact rational stepping: the position never drifts, however long the stream.
        fraction_ += inputRate_;
        whole_ += fraction_ / outputRate_;
        fraction_ %= outputRate_;
    }
    // Keep only the context the next output instant needs.
    const qint64 drop = std::clamp<qint64>(whole_ - halfWidth_ + 1, 0, available);
    history_.erase(history_.begin(), history_.begin() + drop);
    whole_ -= drop;
    return written;
}

quint32 AudioResampler::outputCapacity(double targetRate, double bufferRate, quint32 frames) {
    return quint32(std::ceil(targetRate / bufferRate * double(frames))) + 32;
}

}  // namespace orvel
