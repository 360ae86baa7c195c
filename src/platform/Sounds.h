#pragma once

namespace orvel {

// The two short interaction sounds: a dictation starts, recording stops.
class Sounds {
  public:
    enum class Sound { tink, pop };

    virtual ~Sounds() = default;
    // Returns at once; a missing audio output stays silent.
    virtual void play(Sound sound) = 0;
};

}  // namespace orvel
