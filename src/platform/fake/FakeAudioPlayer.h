#pragma once

#include <QFile>

#include <utility>

#include "audio/Wav.h"
#include "platform/AudioPlayer.h"

namespace orvel {

// Reads the real file's header for its length; plays nothing. A test ends the playing with
// reachEnd(), as the output reaching the end of the file would.
class FakeAudioPlayer : public AudioPlayer {
  public:
    std::optional<double> open(const QString& path) override {
        stop();
        opened = path;
        ++opens;
        if (refuseOpen) return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray header = file.read(Wav::kHeaderBytes);
        if (header.size() < Wav::kHeaderBytes || !header.startsWith("RIFF")) return std::nullopt;
        return Wav::durationSeconds(file.size());
    }
    bool play(double from, std::function<void()> finished) override {
        if (opened.isEmpty()) return false;
        playing = true;
        startedAt = from;
        ++plays;
        finished_ = std::move(finished);
        return true;
    }
    void stop() override {
        if (playing) ++stops;
        playing = false;
        finished_ = nullptr;
    }
    // The output reached the end of the file.
    void reachEnd() {
        if (!playing) return;
        playing = false;
        auto done = std::exchange(finished_, nullptr);
        if (done) done();
    }

    bool refuseOpen = false;  // every file reads as unreadable
    QString opened;
    bool playing = false;
    double startedAt = -1;
    int opens = 0;
    int plays = 0;
    int stops = 0;

  private:
    std::function<void()> finished_;
};

}  // namespace orvel
