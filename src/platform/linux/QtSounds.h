#pragma once

#include <QSoundEffect>
#include <QTemporaryDir>

#include <memory>

#include "platform/Sounds.h"

namespace orvel {

// The interaction sounds as two short tones made at start-up and played with Qt Multimedia.
// Never waited on: without an audio server a sound may report playing forever.
class QtSounds : public Sounds {
  public:
    QtSounds();
    void play(Sound sound) override;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<QSoundEffect> tink_;
    std::unique_ptr<QSoundEffect> pop_;
};

}  // namespace orvel
