#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <tl/expected.hpp>

#include "store/ArchiveSaveFailure.h"
#include "support/Date.h"
#include "support/IoError.h"

namespace orvel {

// The one store of recorded audio: the WAV files of one folder (the application's is
// AppSupport::root() + "/audio") and the crash-safe live file of the dictation in progress.
// Every write replaces its file in one step. The application keeps one archive per folder:
// the archive's lock keeps each read-compare-write of the live file whole.
//
// The live file belongs to the dictation that wrote it since the last beginLive(). A live file
// left by an earlier dictation (a crash whose recovery failed, audio put back after a failed
// history write) is never read, merged, finalized or deleted as the current one's audio: it
// is first moved aside as a recovered file.
//
// Each beginLive() hands out a token for that dictation's background saves. Once its live file
// is cleared, finalized or handed to the next launch, the token is spent: a save still under
// way on another thread then writes nothing, so it can never bring back a file the dictation
// already gave up (a cancelled dictation, or one already stored with its row).
class AudioArchive {
  public:
    using LiveToken = quint64;

    // The folder is made when the first file is written.
    explicit AudioArchive(QString folder);
    AudioArchive(const AudioArchive&) = delete;
    AudioArchive& operator=(const AudioArchive&) = delete;

    const QString& folder() const { return folder_; }
    static QString liveFileName() { return QStringLiteral("live-session.wav.partial"); }

    // Stores one dictation's PCM as a new archived file; answers its name. PCM of
    // PcmFormat::kMinimumBytes or less is too short to keep.
    tl::expected<QString, ArchiveSaveFailure> saveAttempt(const QByteArray& pcm16);

    // Starts the live file of a new dictation, whose token goes to *token. A live file still
    // present belongs to an earlier dictation: it is moved aside and its new name answered, so
    // that the caller can keep it with a failed history row.
    std::optional<QString> beginLive(LiveToken* token = nullptr);
    // Whether saves with the token may still write.
    bool isLiveOpen(LiveToken token) const;
    // The writes below move a live file of an earlier dictation aside before they write, as
    // beginLive() does; the recovered file's name then goes to *setAside, so that the caller
    // can keep it with a history row.

    // Rewrites the live file with the whole dictation so far; a longer live file of this
    // dictation is kept, and one that already holds exactly this PCM is left as it is. Absent on
    // success, and when a given token is spent (nothing written).
    std::optional<ArchiveSaveFailure> saveLiveAttempt(const QByteArray& pcm16,
                                                      std::optional<QString>* setAside = nullptr,
                                                      std::optional<LiveToken> token = {});
    // The same, writing only what the live file lacks: `pcmFrom(n)` answers the dictation's
    // PCM from byte n on (empty when it holds no more). The first save, and a live file that is
    // not the start of that PCM, are written whole; a longer live file of this dictation is
    // kept. Appending in place, the samples go before the header's sizes: a process killed at
    // any moment leaves a file that the next launch recovers with every sample of the last
    // save that returned.
    std::optional<ArchiveSaveFailure> extendLiveAttempt(
        const std::function<QByteArray(qsizetype)>& pcmFrom,
        std::optional<QString>* setAside = nullptr, std::optional<LiveToken> token = {});
    // Appends PCM to this dictation's live audio (the whole file is rewritten). A spent token
    // writes nothing and answers true.
    bool appendLive(const QByteArray& pcm16, std::optional<QString>* setAside = nullptr,
                    std::optional<LiveToken> token = {});
    // The PCM of this dictation's live file.
    std::optional<QByteArray> loadLivePcm16();
    // Turns this dictation's live file into a new archived file; answers its name.
    std::optional<QString> finalizeLive();
    // Deletes this dictation's live file.
    void clearLive();
    // At launch: keeps a live file left by a crash as "<time>-RECOVERED.wav". A file whose
    // header does not match its samples (killed while appending) is first rewritten with every
    // whole sample it holds.
    std::optional<QString> promoteLiveIfAny();
    // Moves an archived file back into the live file's place, for the next launch to recover.
    void restoreLive(const QString& from, std::optional<QString>* setAside = nullptr);

    // Named archived files. A name that is empty or holds "/" or ".." is treated as a missing
    // file without touching the file system.
    std::optional<QByteArray> loadPcm16(const QString& file) const;
    bool exists(const std::optional<QString>& file) const;
    void remove(const std::optional<QString>& file);
    std::optional<double> durationSeconds(const std::optional<QString>& file) const;

    // The largest recording the history synchronisation sends or keeps (25 MiB).
    static constexpr qsizetype kMaxSyncedAudioBytes = 26'214'400;

    // Stores WAV bytes received from the account's history unchanged and answers the name;
    // anything but a 16 kHz mono 16-bit WAV file of more than a header and at most
    // kMaxSyncedAudioBytes is dropped with a log line.
    std::optional<QString> writeDownloaded(const QByteArray& wavBytes);
    // Deletes archived ".wav" files last modified more than `days` days before `now`. Fewer
    // than one day would delete every recording: refused, nothing is deleted.
    void prune(int days, Date now = Date::now());
    // Deletes every archived ".wav" file and the live file.
    void clearAll();

  private:
    QString pathOf(const QString& name) const;
    QString livePath() const;
    // Both with liveMutex_ held.
    tl::expected<QString, IoError> moveLiveToRecovered() const;
    std::optional<IoError> setAsideForeignLive(std::optional<QString>* setAside) const;
    std::optional<ArchiveSaveFailure> writeWholeLive(const QByteArray& pcm16,
                                                     std::optional<QString>* setAside);
    bool spent(const std::optional<LiveToken>& token) const;  // liveMutex_ held

    const QString folder_;
    // The live saver writes from a worker thread while the session flushes from the main
    // thread; the lock also keeps each read-compare-write of the live file whole, so a
    // shorter save never overtakes a longer one.
    mutable std::mutex liveMutex_;
    bool liveOwned_ = false;   // the live file belongs to the dictation now recording
    LiveToken liveToken_ = 0;  // of the last beginLive()
    bool liveOpen_ = false;    // its saves may still write
    // The last write of the live file completed, synced: a failed one may have left less on disk
    // than the file reads back now.
    bool liveSynced_ = false;
};

}  // namespace orvel
