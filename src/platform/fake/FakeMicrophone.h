#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <QStringList>

#include "audio/PcmFormat.h"
#include "platform/Microphone.h"

namespace orvel {

// A microphone that plays prepared audio on a thread of its own, in chunks of a real device's
// size: back to back by default, or paced at the audio's own speed. After the last chunk it
// stays running and silent, like a real input, until stopped.
class FakeMicrophone : public Microphone {
  public:
    FakeMicrophone();
    ~FakeMicrophone() override;
    FakeMicrophone(const FakeMicrophone&) = delete;
    FakeMicrophone& operator=(const FakeMicrophone&) = delete;

    // What every following start plays.
    void play(MicrophoneFormat format, QByteArray bytes);
    // A 16-bit integer or 32-bit float PCM WAV file; false (and nothing changed) otherwise.
    bool playWav(const QString& path);
    // Bytes per chunk; 0 (the default) means 1024 frames. Need not be a whole frame.
    void setChunkBytes(int bytes);
    void setRealTime(bool paced);
    // The input ids the fake offers; the first is the default. Initially one, "fake".
    void setDevices(QStringList ids);
    // More audio from the running microphone, after what it plays; for dictations that speak
    // again later on.
    void speak(QByteArray bytes);
    // The next start fails with this error instead of recording.
    void failNextStart(MicrophoneError error);
    // Starts wait inside start() until released, as with an audio server that does not answer.
    void holdStarts();
    void releaseStarts();
    // Waits until a start is waiting inside start(); false when none came within the timeout.
    bool waitUntilStartHeld(int timeoutMs = 10000) const;

    tl::expected<MicrophoneFormat, MicrophoneError> start(const QString& deviceUid,
                                                          Sink sink) override;
    void stop() override;
    bool isRunning() const override;

    int starts() const;          // successful starts so far
    QString lastDevice() const;  // the input the last successful start chose
    // Waits (for the playing thread, never for a timer) until every byte reached the sink;
    // false when that has not happened within the timeout.
    bool waitUntilPlayed(int timeoutMs = 10000) const;

  private:
    void run(Sink sink, MicrophoneFormat format, QByteArray bytes, int chunkBytes, bool paced);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    MicrophoneFormat format_{PcmFormat::kSampleRate, PcmFormat::kChannelCount,
                             MicrophoneFormat::Sample::int16};
    QByteArray bytes_;
    QByteArray more_;  // spoken while running, not yet delivered
    int chunkBytes_ = 0;
    bool paced_ = false;
    QStringList devices_{QStringLiteral("fake")};
    std::optional<MicrophoneError> failure_;
    bool holdStarts_ = false;
    bool startHeld_ = false;  // a start waits for the release
    std::thread thread_;
    bool running_ = false;
    bool stopRequested_ = false;
    bool played_ = false;
    int starts_ = 0;
    QString lastDevice_;
};

}  // namespace orvel
