/*
 * Puts the audio in an archived file first, then writes the failed row that names it, and clears
 * the live file last. A row is thus written only once there is a file for it to name.
 */
#include "app/dictation/FailedAudio.h"

#include "store/AudioArchive.h"
#include "store/CorpusStore.h"
#include "support/Log.h"

namespace orvel::FailedAudio {

Kept keep(AudioArchive& archive, CorpusStore& corpus, const QByteArray& pcm,
          const QString& engine) {
    Kept kept;
    auto saved = archive.saveAttempt(pcm);
    std::optional<QString> file;
    if (saved) {
        file = *saved;
    } else {
        file = archive.finalizeLive();
        if (file) logEvent("archive save missed, finalized live file=%s", qUtf8Printable(*file));
    }
    if (!file) {
        kept.notWritten = saved.error();  // a saved file would have been taken above
        return kept;
    }
    if (!corpus.appendFailed(engine, *file)) {
        // Written back before anything is deleted: a failed write leaves the archived copy.
        if (!saved) {
            archive.restoreLive(*file);
        } else if (!archive.saveLiveAttempt(pcm)) {
            // A false result means success here: the PCM is in the live file again, so the
            // archived file, which no row names, can go.
            archive.remove(*file);
        } else {
            logEvent("audio kept only as archived file=%s", qUtf8Printable(*file));
        }
        logEvent("failed audio kept partial because corpus write failed");
        kept.rowFailed = true;
        return kept;
    }
    archive.clearLive();
    kept.file = file;
    return kept;
}

}  // namespace orvel::FailedAudio
