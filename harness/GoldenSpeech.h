#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace orvel::test {

// A recording that ships with pocketsphinx (pocketsphinx-testdata): someone saying "go forward
// ten meters", 16 kHz mono 16-bit little-endian PCM, which pocketsphinx with Debian's English
// model recognises word for word.
struct GoldenSpeech {
    static QString path() {
        return QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
    }
    static QString text() { return QStringLiteral("go forward ten meters"); }
    // Empty when the recording is not installed.
    static QByteArray pcm() {
        QFile raw(path());
        return raw.open(QIODevice::ReadOnly) ? raw.readAll() : QByteArray();
    }
};

}  // namespace orvel::test
