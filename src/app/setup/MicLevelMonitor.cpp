#include "app/setup/MicLevelMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/MicCapture.h"

namespace orvel {

namespace {

// The capture thread's side: 16-bit samples gathered into buffers of kFrames. Touched only
// by the callback, so only on the capture thread.
struct LevelGatherer {
    std::vector<float> samples;
};

}  // namespace

MicLevelMonitor::MicLevelMonitor(Scheduler& scheduler, MicCapture& capture, QObject* parent)
    : QObject(parent), scheduler_(scheduler), capture_(capture) {
    smoothed_.fill(kStart);
    bars_ = QList<double>(kBars, kStart);
}

MicLevelMonitor::~MicLevelMonitor() {
    stop();
}

void MicLevelMonitor::start(const QString& deviceUid) {
    // Whoever recorded on the capture before, this start records the input asked for.
    capture_.stopEngine();
    auto gatherer = std::make_shared<LevelGatherer>();
    QPointer<MicLevelMonitor> self(this);
    Scheduler* scheduler = &scheduler_;
    capture_.setOnPcm16([gatherer, self, scheduler](const QByteArray& pcm16) {
        const qsizetype count = pcm16.size() / qsizetype(sizeof(qint16));
        for (qsizetype i = 0; i < count; ++i) {
            qint16 value = 0;
            std::memcpy(&value, pcm16.constData() + i * qsizetype(sizeof value), sizeof value);
            gatherer->samples.push_back(float(value) / 32768.0f);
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
    });
    recording_ = true;
    const quint64 attempt = ++attempts_;
    QCoro::Task<tl::expected<void, OrvelError>> starting =
        capture_.start(deviceUid.isEmpty() ? std::nullopt : std::optional(deviceUid));
    QCoro::Task<void> waiting = awaitStart(self, attempt, std::move(starting));
}

QCoro::Task<void> MicLevelMonitor::awaitStart(
    QPointer<MicLevelMonitor> self, quint64 attempt,
    QCoro::Task<tl::expected<void, OrvelError>> starting) {
    const tl::expected<void, OrvelError> started = co_await std::move(starting);
    // A stop or a newer start since has the last word.
    if (!self || self->attempts_ != attempt || !self->recording_ || started) co_return;
    self->recording_ = false;
    emit self->failed(started.error().message);
}

void MicLevelMonitor::stop() {
    // The capture is shared with the next step's monitor: one that has already stopped leaves
    // it alone, so its late deletion never ends the other's recording.
    if (!recording_) return;
    recording_ = false;
    ++attempts_;
    capture_.stopEngine();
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
