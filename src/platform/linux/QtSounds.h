#pragma once

#include <QSoundEffect>
#include <QString>

#include <memory>

#include "platform/Sounds.h"

namespace orvel {

// The interaction sounds as two short tones written at start-up and played with Qt Multimedia.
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
    struct Tone {
        QString path;  // empty when the file could not be written: silent
        std::unique_ptr<QSoundEffect> effect;
    };
    Tone tink_;
    Tone pop_;
};

}  // namespace orvel
