#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tl/expected.hpp>

#include "platform/Microphone.h"
#include "support/OrvelError.h"

namespace orvel {

class AudioResampler;

// The microphone as the rest of the application hears it: 16 kHz mono 16-bit little-endian
// PCM, in chunks as the device delivers them, to one callback on the capture thread. Audio
// in another format is mixed down to mono, resampled and scaled here.
class MicCapture {
  public:
    using PcmCallback = std::function<void(const QByteArray& pcm16)>;

    explicit MicCapture(Microphone& microphone);
    ~MicCapture();
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    // Starts recording from the input whose id is deviceUid (absent or empty: the system's
    // default; unknown: the default, without an error). While recording it changes nothing,
    // even for another device. Owner thread only.
    tl::expected<void, OrvelError> start(const std::optional<QString>& deviceUid);
    // Stops recording; safe in any state, also twice. Owner thread only.
    void stopEngine();
    bool isRunning() const;

    // The consumer of every chunk; empty drops chunks. Called outside the lock, so it may
    // take locks of its own or be replaced while chunks flow.
    void setOnPcm16(PcmCallback callback);

  private:
    void handleBlock(const MicrophoneFormat& format, const QByteArray& bytes);

    Microphone& microphone_;
    // Capture thread only, between a start and the next stop.
    std::unique_ptr<AudioResampler> converter_;
    std::optional<MicrophoneFormat> converterFormat_;
    QByteArray partialFrame_;  // bytes of a frame split between two blocks

    mutable std::mutex lock_;  // guards onPcm16_
    PcmCallback onPcm16_;
};

}  // namespace orvel
