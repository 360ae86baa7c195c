#include "app/setup/MicLevelMonitor.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace orvel {

namespace {

// The capture thread's side: whole frames gathered into buffers of kFrames first-channel
// samples. Touched only by the sink, so only on the capture thread.
struct Gatherer {
    QByteArray partial;  // the start of a frame cut by the end of a block
    std::vector<float> samples;
};

float sampleAt(const MicrophoneFormat& format, const char* frame) {
    if (format.sample == MicrophoneFormat::Sample::float32) {
        float value = 0;
        std::memcpy(&value, frame, sizeof value);
        return value;
    }
    qint16 value = 0;
    std::memcpy(&value, frame, sizeof value);
    return float(value) / 32768.0f;
}

}  // namespace

MicLevelMonitor::MicLevelMonitor(Scheduler& scheduler, Microphone& microphone, QObject* parent)
    : QObject(parent), scheduler_(scheduler), microphone_(microphone) {
    smoothed_.fill(kStart);
    bars_ = QList<double>(kBars, kStart);
}

MicLevelMonitor::~MicLevelMonitor() {
    stop();
}

std::optional<QString> MicLevelMonitor::start(const QString& deviceUid) {
    microphone_.stop();
    recording_ = false;
    auto gatherer = std::make_shared<Gatherer>();
    QPointer<MicLevelMonitor> self(this);
    Scheduler* scheduler = &scheduler_;
    auto sink = [gatherer, self, scheduler](const MicrophoneFormat& format,
                                            const QByteArray& bytes) {
        const int frameBytes = format.bytesPerFrame();
        if (frameBytes <= 0) return;
        gatherer->partial.append(bytes);
        const int frames = int(gatherer->partial.size() / frameBytes);
        const char* data = gatherer->partial.constData();
        for (int i = 0; i < frames; ++i) {
            gatherer->samples.push_back(sampleAt(format, data + qsizetype(i) * frameBytes));
            if (int(gatherer->samples.size()) < kFrames) continue;
            const std::optional<Levels> levels = levelsOf(gatherer->samples.data(), kFrames);
            gatherer->samples.clear();
            // Only the finished levels cross to the main thread; a monitor gone by then
            // gets nothing.
            if (levels) {
                scheduler->post([self, levels = *levels] {
                    if (self) self->apply(levels);
                });
            }
        }
        gatherer->partial.remove(0, qsizetype(frames) * frameBytes);
    };
    const auto started = microphone_.start(deviceUid, std::move(sink));
    if (!started) return started.error().description;
    recording_ = true;
    return std::nullopt;
}

void MicLevelMonitor::stop() {
    // The microphone is shared with the next step's monitor: one that has already stopped
    // leaves it alone, so its late deletion never ends the other's recording.
    if (!recording_) return;
    recording_ = false;
    microphone_.stop();
}

std::optional<MicLevelMonitor::Levels> MicLevelMonitor::levelsOf(const float* samples, int frames) {
    if (frames < kBars) return std::nullopt;
    const int n = frames / kBars;
    Levels levels{};
    for (int bar = 0; bar < kBars; ++bar) {
        double sum = 0;
        for (int i = bar * n; i < (bar + 1) * n; ++i) sum += double(samples[i]) * samples[i];
        levels[size_t(bar)] = std::min(std::sqrt(sum / n) * 8.0, 1.0);
    }
    return levels;
}

void MicLevelMonitor::apply(const Levels& levels) {
    for (int i = 0; i < kBars; ++i) {
        double& smoothed = smoothed_[size_t(i)];
        smoothed = smoothed * 0.62 + levels[size_t(i)] * 0.38;
        bars_[i] = std::clamp(smoothed, kFloor, 1.0);
    }
    emit barsChanged();
}

}  // namespace orvel
