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

std::unique_ptr<QSoundEffect> effect(const QString& path, const QByteArray& wav) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) < 0 || !file.commit()) return {};
    auto sound = std::make_unique<QSoundEffect>();
    sound->setSource(QUrl::fromLocalFile(path));
    sound->setVolume(0.6f);
    return sound;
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
    tink_ = effect(dir.filePath(QStringLiteral("tink.wav")), tone(1760, 0.08, 45));
    pop_ = effect(dir.filePath(QStringLiteral("pop.wav")), tone(520, 0.09, 35));
}

void QtSounds::play(Sound sound) {
    QSoundEffect* e = sound == Sound::tink ? tink_.get() : pop_.get();
    if (e) e->play();
}

}  // namespace orvel
