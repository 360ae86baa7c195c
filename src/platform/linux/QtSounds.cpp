#include "QtSounds.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

#include "audio/Wav.h"
#include "support/AppSupport.h"

namespace orvel {

namespace {

// A decaying sine: a bright short tick for the start, a lower softer pop for the stop.
QByteArray tone(double frequency, double seconds, double decay) {
    constexpr int rate = 16000;
    const int n = int(seconds * rate);
    QByteArray pcm(n * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double v = std::sin(2 * M_PI * frequency * t) * std::exp(-decay * t) * 0.35;
        out[i] = qint16(std::lround(v * 32767));
    }
    return Wav::encode(pcm, rate);
}

bool save(const QString& path, const QByteArray& wav) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) >= 0 && file.commit();
}

}  // namespace

QString QtSounds::defaultFolder() {
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG rules ignore a relative value.
    const QString cache = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                              ? QDir::cleanPath(xdg)
                              : QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Orvel/sounds");
}

QtSounds::QtSounds(const QString& folder) {
    if (AppSupport::makePrivateFolder(folder) != 0) return;  // silent, as without an audio server
    const QDir dir(folder);
    const QString tink = dir.filePath(QStringLiteral("tink.wav"));
    const QString pop = dir.filePath(QStringLiteral("pop.wav"));
    if (save(tink, tone(1760, 0.08, 45))) tink_.path = tink;
    if (save(pop, tone(520, 0.09, 35))) pop_.path = pop;
}

void QtSounds::play(Sound sound) {
    Tone& t = sound == Sound::tink ? tink_ : pop_;
    if (t.path.isEmpty()) return;
    // Loaded at its first play, not at start-up: a loaded effect holds the audio server's
    // connection for the rest of the process, which an Orvel that is never used needs not keep.
    if (!t.effect) {
        t.effect = std::make_unique<QSoundEffect>();
        t.effect->setSource(QUrl::fromLocalFile(t.path));
        t.effect->setVolume(0.6f);
    }
    t.effect->play();
}

}  // namespace orvel
