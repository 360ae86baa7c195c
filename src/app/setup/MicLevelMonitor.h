#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>
#include <tl/expected.hpp>

#include "platform/Scheduler.h"
#include "support/OrvelError.h"

namespace orvel {

class MicCapture;

// Sixteen bars that move with the loudness of one microphone, for the setup's microphone
// test; a recording of its own, apart from the dictation's, on a capture that the setup's
// monitors share. Its start waits off the main thread for at most the capture's bound. The
// levels are computed on the capture thread from the capture's 16 kHz mono samples, one update
// per 1024 of them; the bars live on the main thread.
class MicLevelMonitor : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBars = 16;
    static constexpr int kFrames = 1024;  // one update per this many frames
    static constexpr double kStart = 0.14;
    static constexpr double kFloor = 0.12;
    using Levels = std::array<double, kBars>;

    MicLevelMonitor(Scheduler& scheduler, MicCapture& capture, QObject* parent = nullptr);
    ~MicLevelMonitor() override;

    const QList<double>& bars() const { return bars_; }
    // (Re)starts the meter on the input deviceUid (empty or unknown: the default input) and
    // returns at once; failed() tells when it cannot record.
    void start(const QString& deviceUid);
    // Stops its recording, also one still starting (which then fails no more); safe when
    // nothing runs.
    void stop();

    // The levels of one buffer's first channel: 16 equal chunks of frames / 16 frames, each
    // min(rms × 8, 1); the frames past the last whole chunk are not counted. None under 16
    // frames.
    static std::optional<Levels> levelsOf(const float* samples, int frames);
    // One update on the main thread: smoothed towards the levels, shown at 0.12 to 1.
    void apply(const Levels& levels);

  signals:
    void barsChanged();
    // The start failed; the description is the user's to read.
    void failed(const QString& description);

  private:
    static QCoro::Task<void> awaitStart(QPointer<MicLevelMonitor> self, quint64 attempt,
                                        QCoro::Task<tl::expected<void, OrvelError>> starting);

    Scheduler& scheduler_;
    MicCapture& capture_;
    QList<double> bars_;
    Levels smoothed_{};
    bool recording_ = false;  // started, or starting
    quint64 attempts_ = 0;
};

}  // namespace orvel
