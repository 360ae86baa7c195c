#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <tl/expected.hpp>

#include "store/ArchiveSaveFailure.h"
#include "support/Date.h"

namespace orvel {

// The one store of recorded audio: the WAV files of the "audio" folder inside the application
// folder, the crash-safe live file of the dictation in progress, and the WAV layout used
// everywhere (44-byte header, 16-bit mono PCM). Every write replaces its file in one step.
//
// The live file belongs to the dictation that wrote it since the last beginLive(). A live file
// left by an earlier dictation (a crash whose recovery failed, audio put back after a failed
// history write) is never read, merged, finalized or deleted as the current one's audio: it
// is first moved aside as a recovered file.
class AudioArchive {
  public:
    static constexpr qsizetype kHeaderBytes = 44;
    static constexpr qsizetype kTooShortBytes = 3200;  // 0.1 s; this much or less is not kept

    static QString folder();  // AppSupport::root() + "/audio"
    static QString liveFileName() { return QStringLiteral("live-session.wav.partial"); }

    // The 44-byte header followed by the PCM.
    static QByteArray wav(const QByteArray& pcm16, int sampleRate);

    // Stores one dictation's PCM as a new archived file; answers its name.
    static tl::expected<QString, ArchiveSaveFailure> saveAttempt(const QByteArray& pcm16);

    // Starts the live file of a new dictation. A live file still present belongs to an
    // earlier dictation: it is moved aside and its new name answered, so that the caller
    // can keep it with a failed history row.
    static std::optional<QString> beginLive();
    // Rewrites the live file with the whole dictation so far; a longer live file of this
    // dictation is kept. Absent on success.
    static std::optional<ArchiveSaveFailure> saveLiveAttempt(const QByteArray& pcm16);
    // Appends PCM to this dictation's live audio (the whole file is rewritten).
    static bool appendLive(const QByteArray& pcm16);
    // The PCM of this dictation's live file.
    static std::optional<QByteArray> loadLivePcm16();
    // Turns this dictation's live file into a new archived file; answers its name.
    static std::optional<QString> finalizeLive();
    // Deletes this dictation's live file.
    static void clearLive();
    // At launch: keeps a live file left by a crash as "<time>-RECOVERED.wav".
    static std::optional<QString> promoteLiveIfAny();
    // Moves an archived file back into the live file's place, for the next launch to recover.
    static void restoreLive(const QString& from);

    // Named archived files. A name that is empty or holds "/" or ".." is treated as a missing
    // file without touching the file system.
    static std::optional<QByteArray> loadPcm16(const QString& file);
    static bool exists(const std::optional<QString>& file);
    static void remove(const std::optional<QString>& file);
    static std::optional<double> durationSeconds(const std::optional<QString>& file);

    // Stores WAV bytes received from the account's history unchanged; answers the name.
    static std::optional<QString> writeDownloaded(const QByteArray& wavBytes);
    // Deletes archived ".wav" files last modified more than `days` days before `now`.
    static void prune(int days, Date now = Date::now());
    // Deletes every archived ".wav" file and the live file.
    static void clearAll();
};

}  // namespace orvel
