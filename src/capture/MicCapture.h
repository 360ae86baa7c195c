#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tl/expected.hpp>

#include "platform/Microphone.h"
#include "platform/Scheduler.h"
#include "support/OrvelError.h"

namespace orvel {

class AudioResampler;

// The microphone as the rest of the application hears it: 16 kHz mono 16-bit little-endian
// PCM, in chunks as the device delivers them, to one callback on the capture thread. Audio
// in another format is mixed down to mono, resampled and scaled here.
//
// Opening a device can wait on the audio server without any limit of its own, so the opening
// runs on a thread of its own and the caller waits for it at most the start bound.
class MicCapture {
  public:
    using PcmCallback = std::function<void(const QByteArray& pcm16)>;

    // What the user reads when the audio server has not opened the device within the bound,
    // and when a start comes while an earlier opening is still stuck.
    static QString notAnsweringMessage();

    MicCapture(Microphone& microphone, Scheduler& scheduler, Duration startBound);
    // Waits for an opening still under way, so that the device is closed behind it.
    ~MicCapture();
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    // Starts recording from the input whose id is deviceUid (absent or empty: the system's
    // default; unknown: the default, without an error). While recording it changes nothing,
    // even for another device. Resumes on the main thread once the device records, failed, or
    // the bound passed (an error; a device that opens later is closed at once). A stop while
    // it opens ends it without an error, and the device, once open, is closed. Main thread.
    QCoro::Task<tl::expected<void, OrvelError>> start(std::optional<QString> deviceUid);
    // Stops recording; safe in any state, also twice. Never waits for an opening under way.
    // Once it returns no chunk reaches the callback. Main thread.
    void stopEngine();
    bool isRunning() const;

    // The consumer of every chunk; empty drops chunks. Called outside the lock, so it may
    // take locks of its own or be replaced while chunks flow.
    void setOnPcm16(PcmCallback callback);

    struct Opening;

  private:
    static QCoro::Task<tl::expected<void, OrvelError>> awaitOpening(
        std::shared_ptr<Opening> opening, Scheduler* scheduler, quint64 attempt, Duration bound);
    void handleBlock(quint64 attempt, const MicrophoneFormat& format, const QByteArray& bytes);
    void resetConverter();

    Microphone& microphone_;
    Scheduler& scheduler_;
    const Duration startBound_;
    std::shared_ptr<Opening> opening_;
    std::thread opener_;  // the opening in progress, or one that has ended
    quint64 attempts_ = 0;

    // Capture thread only, between a start and the next stop.
    std::unique_ptr<AudioResampler> converter_;
    std::optional<MicrophoneFormat> converterFormat_;
    QByteArray partialFrame_;  // bytes of a frame split between two blocks

    mutable std::mutex lock_;  // guards onPcm16_
    PcmCallback onPcm16_;
};

}  // namespace orvel
