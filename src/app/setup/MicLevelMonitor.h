#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

#include "platform/Microphone.h"
#include "platform/Scheduler.h"

namespace orvel {

// Sixteen bars that move with the loudness of one microphone, for the setup's microphone
// test; a recording of its own, apart from the dictation's. The levels are computed on the
// capture thread, one update per 1024 frames; the bars live on the main thread.
class MicLevelMonitor : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBars = 16;
    static constexpr int kFrames = 1024;  // one update per this many frames
    static constexpr double kStart = 0.14;
    static constexpr double kFloor = 0.12;
    using Levels = std::array<double, kBars>;

    MicLevelMonitor(Scheduler& scheduler, Microphone& microphone, QObject* parent = nullptr);
    ~MicLevelMonitor() override;

    const QList<double>& bars() const { return bars_; }
    // (Re)starts the meter on the input deviceUid (empty or unknown: the default input); the
    // error's description when it cannot record.
    std::optional<QString> start(const QString& deviceUid);
    // Stops its recording; safe when nothing runs.
    void stop();

    // The levels of one buffer's first channel: 16 equal chunks of frames / 16 frames, each
    // min(rms × 8, 1); the frames past the last whole chunk are not counted. None under 16
    // frames.
    static std::optional<Levels> levelsOf(const float* samples, int frames);
    // One update on the main thread: smoothed towards the levels, shown at 0.12 to 1.
    void apply(const Levels& levels);

  signals:
    void barsChanged();

  private:
    Scheduler& scheduler_;
    Microphone& microphone_;
    QList<double> bars_;
    Levels smoothed_{};
    bool recording_ = false;
};

}  // namespace orvel
