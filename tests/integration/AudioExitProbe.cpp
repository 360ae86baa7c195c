// A program that uses the desktop's audio the way the application does (the device list, the
// microphone started and stopped, a recording played) and then ends through the ordinary exit
// path, static destructors and leak check included. TestPulseTeardownDesktop runs it many times.
// Exit status 0; 3 when Qt Multimedia's PulseAudio connection was not seen by PulseContextLock,
// 4 when the recording did not end in time.

#include <QAudioDevice>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

#include "audio/Wav.h"
#include "harness/FakeMicFeed.h"
#include "harness/RealDesktop.h"
#include "platform/linux/PulseContextLock.h"
#include "platform/linux/QtAudioPlayer.h"
#include "platform/linux/QtMicrophone.h"

using namespace orvel;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QTemporaryDir folder;
    bool guarded = false;
    {
        std::printf("inputs %lld\n", static_cast<long long>(QMediaDevices::audioInputs().size()));
        // A recording listened back to its end (QSoundEffect is left out: destroyed soon
        // after use, its sample cache leaks inside Qt 6.4 now and then).
        QFile wav(folder.filePath(QStringLiteral("tone.wav")));
        if (!wav.open(QIODevice::WriteOnly) ||
            wav.write(Wav::encode(QByteArray(3200, '\x20'), 16000)) < 0) {
            return 2;
        }
        wav.close();
        QtAudioPlayer player;
        bool played = false;
        if (!player.open(wav.fileName())) return 2;
        QtMicrophone mic;
        std::atomic<int> blocks{0};
        const auto started =
            mic.start({}, [&blocks](const MicrophoneFormat&, const QByteArray&) { ++blocks; });
        std::printf("microphone %s\n", started ? "started" : "failed");
        if (!player.play(0, [&played] { played = true; })) return 2;
        // Audio through the fake microphone until some of it has arrived: the connection
        // then carries a live recording, as a dictation's does.
        const QByteArray fifo = qgetenv("ORVEL_TEST_MIC_FIFO");
        const QByteArray tenthOfASecond(3200, '\x10');
        test::RealDesktop::waitUntil(
            [&] {
                if (started && blocks.load() == 0)
                    test::FakeMicFeed::write(fifo, tenthOfASecond, 1000);
                return !started || blocks.load() > 0;
            },
            10000);
        std::printf("blocks %d\n", blocks.load());
        mic.stop();
        if (!test::RealDesktop::waitUntil([&played] { return played; }, 10000)) return 4;
        guarded = PulseContextLock::guardedContexts() > 0;
    }
    std::printf("guarded %d\n", int(guarded));
    return guarded ? 0 : 3;
}
