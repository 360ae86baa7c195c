#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orvel {

// Plays one recorded WAV file (16 kHz mono 16-bit PCM) at a time, for listening back to a
// history row or to one word of it. Main thread.
class AudioPlayer {
  public:
    virtual ~AudioPlayer() = default;

    // Stops whatever plays and takes the file; answers its length in seconds as its header
    // states it, or nothing when the file cannot be read as such a recording.
    virtual std::optional<double> open(const QString& path) = 0;
    // Plays the opened file from `from` seconds to its end; false when nothing is open or the
    // output cannot start. `finished` runs once, on the main thread, when the end is reached,
    // and never after stop(), open() or another play().
    virtual bool play(double from, std::function<void()> finished) = 0;
    // Ends the playing without running its finish handler.
    virtual void stop() = 0;
};

}  // namespace orvel
