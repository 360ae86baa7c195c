#pragma once

#include <QByteArray>
#include <QString>

namespace orvel::test {

// Feeding the test desktop's fake microphone: a PulseAudio pipe source reading the FIFO named
// by ORVEL_TEST_MIC_FIFO.
class FakeMicFeed {
  public:
    // Writes all of data without ever blocking for long: a FIFO nobody reads fails at once,
    // a full one is retried until the time runs out. Empty on success, else the reason.
    static QString write(const QByteArray& fifo, const QByteArray& data, int timeoutMs = 10000);

    // Throws away what the source has not read. With nobody recording, the pipe source reads
    // nothing: audio written after a recording ended would be heard by the next recorder.
    static void drain(const QByteArray& fifo);

    // True once PulseAudio has a recording stream on the source: audio fed before that is
    // read with nobody listening.
    static bool hasRecorder(const QByteArray& sourceName = "fakemic");

    // The name the audio server shows for the source (what device lists show); empty when
    // there is no such source. Asked of the server's command line tool, so that a test
    // process need not start an audio stack of its own only to learn it.
    static QString description(const QByteArray& sourceName = "fakemic");
};

}  // namespace orvel::test
