#pragma once

#include <QSoundEffect>
#include <QString>

#include <memory>

#include "platform/Sounds.h"

namespace orvel {

// The interaction sounds as two short tones made at start-up and played with Qt Multimedia.
// Never waited on: without an audio server a sound may report playing forever.
class QtSounds : public Sounds {
  public:
    // The tones are written as files into `folder`, private to the user, replacing those of an
    // earlier start: a run ended by a signal leaves nothing behind that the next one does not
    // reuse.
    explicit QtSounds(const QString& folder = defaultFolder());
    void play(Sound sound) override;

    // "$XDG_CACHE_HOME/Orvel/sounds" (default "~/.cache/Orvel/sounds").
    static QString defaultFolder();

  private:
    std::unique_ptr<QSoundEffect> tink_;
    std::unique_ptr<QSoundEffect> pop_;
};

}  // namespace orvel
