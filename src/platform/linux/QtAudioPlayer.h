#pragma once

#include <QBuffer>
#include <QByteArray>

#include <memory>

#include "platform/AudioPlayer.h"

class QAudioSink;

namespace orvel {

// Plays a recording through the desktop's default output (PulseAudio or PipeWire) with Qt
// Multimedia. The whole file is read at open(): recordings are small, and the length comes
// from the header at once, without waiting for a media backend to probe the file.
class QtAudioPlayer : public AudioPlayer {
  public:
    QtAudioPlayer();
    ~QtAudioPlayer() override;

    std::optional<double> open(const QString& path) override;
    bool play(double from, std::function<void()> finished) override;
    void stop() override;

  private:
    void onStateChanged();

    QByteArray pcm_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;
    std::function<void()> finished_;
};

}  // namespace orvel
