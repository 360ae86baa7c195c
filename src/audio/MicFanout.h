#pragma once

#include <QByteArray>

#include <functional>
#include <mutex>
#include <vector>

namespace orvel {

// One dictation's microphone audio, handed to everyone who needs it: the level meter, the
// whole-dictation recording (live file, archive, retry) and the live consumer (the cloud
// recogniser). Chunks that arrive before the consumer is attached wait in a backlog and reach
// it first, in recorded order. The whole-dictation recording is the one copy of the audio in
// memory: the cloud recogniser reads its part of it rather than keeping its own.
class MicFanout {
  public:
    using Consumer = std::function<void(const QByteArray& pcm16)>;

    // Set once, before the microphone is connected; called with every chunk outside the lock.
    void setOnPulse(Consumer onPulse) { onPulse_ = std::move(onPulse); }

    // From the capture thread, with each 16-bit PCM chunk.
    void ingestPcm(const QByteArray& chunk);
    // Installs the live consumer and hands it the backlog, oldest first, before any later
    // chunk. The consumer must only queue work: it runs with the lock held for the backlog.
    void attachPcmLive(Consumer consumer);

    QByteArray archiveSnapshot() const;  // a copy of the whole-dictation PCM
    // Bytes [from, to) of the whole-dictation PCM, clamped to what it holds; the whole of it
    // comes back shared, not copied.
    QByteArray archiveRange(qsizetype from, qsizetype to) const;
    QByteArray takeArchive();  // the PCM, leaving it empty; archiving goes on
    void clearArchive();       // empties it; archiving goes on
    void stopArchiving();      // empties it and keeps nothing more of this dictation

  private:
    mutable std::mutex lock_;
    std::vector<QByteArray> pcmChunks_;  // backlog, oldest first
    Consumer pcmLive_;
    QByteArray archivePcm_;
    bool archiveEnabled_ = true;
    Consumer onPulse_;  // not guarded: written before the capture thread can see the fan-out
};

}  // namespace orvel
