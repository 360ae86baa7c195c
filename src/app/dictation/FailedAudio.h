#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "store/ArchiveSaveFailure.h"

namespace orvel {

class AudioArchive;
class CorpusStore;

// Keeping the audio of a dictation that gave no text: an archived file named by a failed
// history row, so that nothing said is lost.
namespace FailedAudio {

struct Kept {
    std::optional<QString> file;  // the audio lies in this file with a failed row
    // The audio could not be written at all, and why (no live file could stand in).
    std::optional<ArchiveSaveFailure> notWritten;
    // Written, but the row could not be: the audio went back into the live file for the next
    // start (or stays as an archived file when that failed too).
    bool rowFailed = false;
};

// Saves the PCM as a new archived file (else finalizes this dictation's live file) and writes
// a failed row for it; on success the live file is cleared.
Kept keep(AudioArchive& archive, CorpusStore& corpus, const QByteArray& pcm, const QString& engine);

}  // namespace FailedAudio
}  // namespace orvel
