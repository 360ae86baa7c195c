#include "app/AppModel.h"
#include "app/dictation/DictationTimings.h"
#include "app/dictation/FailedAudio.h"
#include "app/dictation/PersistedInjection.h"
#include "audio/PcmFormat.h"
#include "support/Log.h"

// The dictation's audio and row on disk: the live file brought up to date, a failed recording
// kept with a failed row, and the row written before a single character is typed, so that a
// crash, a hung target or a failed insertion never loses what was said.

namespace orvel {

// Brings the live file up to date with the whole dictation, appending what it lacks;
// `segmentJustCut` is recogniser audio no earlier save covered, appended when the whole
// dictation is not at hand.
void AppModel::flushSessionAudioToDisk(const QByteArray& segmentJustCut) {
    const QByteArray whole = session_->audio();
    std::optional<QString> setAside;
    if (whole.size() > PcmFormat::kMinimumBytes) {
        const auto failure = archive_->extendLiveAttempt(
            [&whole](qsizetype from) { return whole.mid(from); }, &setAside, session_->liveToken);
        if (failure) warnLiveSaveFailed(*failure);
    }
    if (segmentJustCut.size() > PcmFormat::kMinimumBytes && whole.size() < segmentJustCut.size()) {
        if (!archive_->appendLive(segmentJustCut, &setAside, session_->liveToken))
            warnLiveSaveFailed(ArchiveSaveFailure::writeFailed);
    }
    if (setAside && corpus_->appendFailed(rawValue(Engine::cloud), *setAside))
        refreshAfterHistoryWrite();
}

// One warning per dictation that its live file could not be written; recording goes on.
void AppModel::warnLiveSaveFailed(ArchiveSaveFailure kind) {
    if (session_->liveSaveWarned) return;
    session_->liveSaveWarned = true;
    logEvent("live save failed mid-session kind=%s", caseName(kind));
    switch (kind) {
        case ArchiveSaveFailure::tooShort:
            return;
        case ArchiveSaveFailure::diskFull:
            setLastError(QStringLiteral(
                "本机存不下录音了（磁盘可能满了）。这段仍在内存里，建议现在就结束听写。"));
            hud_->showToast(QStringLiteral("存不下录音了，磁盘可能满了"),
                            {.autoHideAfter = DictationTimings::kSaveFailureToast});
            return;
        case ArchiveSaveFailure::writeFailed:
            setLastError(
                QStringLiteral("本机没把录音存下来。这段仍在内存里，建议现在就结束听写。"));
            hud_->showToast(QStringLiteral("录音没存下"),
                            {.autoHideAfter = DictationTimings::kSaveFailureToast});
            return;
    }
}

// Keeps the session's audio with a failed row; answers whether it was kept.
bool AppModel::archiveFailedSessionAudio(Engine engine) {
    // An on-device retry of a failed row: that row holds the audio already.
    if (session_->reuseArchivedRow && session_->reuseArchivedFile &&
        session_->reuseArchivedRow->audioFile == session_->reuseArchivedFile &&
        archive_->exists(session_->reuseArchivedFile)) {
        session_->reuseArchivedFile.reset();
        session_->reuseArchivedRow.reset();
        refreshAfterHistoryWrite();
        return true;
    }
    const std::optional<QString> reused = std::exchange(session_->reuseArchivedFile, std::nullopt);
    session_->reuseArchivedRow.reset();
    std::optional<QString> file;
    if (reused) {
        // Another row may still name this file: it is never deleted here.
        if (archive_->exists(reused) && corpus_->appendFailed(rawValue(engine), *reused))
            file = reused;
    } else {
        file =
            FailedAudio::keep(*archive_, *corpus_, session_->takeAudio(*archive_), rawValue(engine))
                .file;
    }
    if (!file) return false;
    refreshAfterHistoryWrite();
    logEvent("audio archived on failure file=%s", qUtf8Printable(*file));
    return true;
}

namespace {

CorpusStore::NewRow newRowOf(const ResultTexts& t, const std::optional<QString>& file,
                             std::optional<QString> wordTimes, const StageTiming& timing) {
    return {.texts = t,
            .telemetryAllowed = true,
            .audioFile = file,
            .wordTimes = std::move(wordTimes),
            .stageTiming = timing};
}

Dictation takenOver(const Dictation& prior, const ResultTexts& t) {
    Dictation d;
    d.id = prior.id;
    d.createdAt = prior.createdAt;
    d.takeResult(t);
    d.telemetryAllowed = true;
    d.audioFile = prior.audioFile;
    d.status = QStringLiteral("ok");
    return d;
}

}  // namespace

std::optional<Dictation> AppModel::writeNewRow(const ResultTexts& texts,
                                               const std::optional<QString>& file,
                                               std::optional<QString> wordTimes,
                                               const StageTiming& timing) {
    return corpus_->insertDictation(newRowOf(texts, file, std::move(wordTimes), timing));
}

// Fixes the dictation's audio file and writes its row (new, or the failed row of the same
// audio taken over); the session's audio is then consumed. Nothing when it cannot write:
// the caller then types nothing.
std::optional<PersistedInjection> AppModel::persistBeforeInjection(const ResultTexts& texts) {
    if (session_->liveSaver) session_->liveSaver->cancel();
    session_->liveSaver.reset();

    QString file;
    bool fromLive = false;
    if (session_->reuseArchivedFile) {
        if (!archive_->exists(session_->reuseArchivedFile)) {
            session_->reuseArchivedFile.reset();
            session_->reuseArchivedRow.reset();
            return std::nullopt;
        }
        file = *session_->reuseArchivedFile;
        // The failed row is looked up by the file's name, never taken on trust from the recent
        // rows: it may have fallen out of them or been deleted since. A second row on one file
        // would let a later delete take the audio the first still names.
        std::optional<Dictation> failed;
        for (const Dictation& row : corpus_->rowsWithAudio(file)) {
            if (!row.isFailed()) {
                logEvent("persist refused: archived file already belongs to row %lld",
                         static_cast<long long>(row.id));
                return std::nullopt;
            }
            if (!failed || (session_->reuseArchivedRow && row.id == session_->reuseArchivedRow->id))
                failed = row;
        }
        session_->reuseArchivedRow = failed;
    } else {
        flushSessionAudioToDisk();
        const QByteArray whole = session_->audio();
        if (whole.size() > PcmFormat::kMinimumBytes) {
            std::optional<QString> setAside;
            const auto failure = archive_->saveLiveAttempt(whole, &setAside);
            if (setAside) corpus_->appendFailed(rawValue(Engine::cloud), *setAside);
            if (failure) {
                logEvent("persist live save failed %s", caseName(*failure));
                return std::nullopt;
            }
        }
        const std::optional<QString> finalized = archive_->finalizeLive();
        if (!finalized) return std::nullopt;
        file = *finalized;
        fromLive = true;
    }

    PersistedInjection persisted;
    if (!session_->reuseArchivedRow) {
        std::optional<Dictation> row = writeNewRow(
            texts, file, WordTiming::encode(session_->wordTimes), stageBoard_->timing());
        if (!row) {
            // Moved back, never deleted: the next start keeps it as a failed row.
            if (fromLive) archive_->restoreLive(file);
            return std::nullopt;
        }
        persisted.item = std::move(*row);
    } else {
        const Dictation prior = *session_->reuseArchivedRow;
        if (prior.audioFile != file) return std::nullopt;
        if (!corpus_->rewriteAsSuccess(prior.id, texts)) return std::nullopt;
        corpus_->updateStageTiming(prior.id, stageBoard_->timing());
        persisted.item = takenOver(prior, texts);
        persisted.priorFailed = prior;
    }

    session_->reuseArchivedFile.reset();
    session_->reuseArchivedRow.reset();
    archive_->clearLive();
    if (session_->fanout) session_->fanout->clearArchive();
    session_->keptPcm.clear();
    session_->wordTimes.clear();
    return persisted;
}

// The row of a commit whose session is no longer current: its own PCM only, the session's
// state untouched.
std::optional<PersistedInjection> AppModel::persistDetached(const ResultTexts& texts,
                                                            const QByteArray& pcm) {
    std::optional<QString> file;
    if (pcm.size() > PcmFormat::kMinimumBytes) {
        auto saved = archive_->saveAttempt(pcm);
        if (!saved) return std::nullopt;
        file = *saved;
    }
    std::optional<Dictation> row = writeNewRow(texts, file, std::nullopt, {});
    if (!row && file) {
        // Another dictation owns the live file now: the archived copy stays on disk.
        logEvent("detached row failed, audio kept file=%s", qUtf8Printable(*file));
    }
    if (!row) return std::nullopt;
    return PersistedInjection{*row, std::nullopt};
}

}  // namespace orvel
