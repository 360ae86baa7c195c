/*
 * Keeps the paged dictation list for a chosen time range and the recent rows beside it, and
 * carries out what is done to a row: copying, deleting, playing its recording, clearing old ones.
 * Reads go straight to the corpus port, while bulk clearing runs on a worker with a store of its
 * own and comes back through the callbacks, with clearing_ barring a second run meanwhile.
 * Playback shares one counter, playback_: each start and stop advances it, so late finish
 * callbacks and timers can tell that they are stale. Changed lists and ids are announced by
 * signals only when the value differs.
 */
#include "app/history/HistoryOperations.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QVariant>

#include <chrono>

#include "app/history/HistoryReprocessing.h"
#include "inject/TextInjector.h"
#include "platform/AudioPlayer.h"
#include "platform/Pasteboard.h"
#include "platform/Scheduler.h"
#include "platform/SettingsBackend.h"
#include "store/AudioArchive.h"
#include "store/CorpusStore.h"
#include "support/HistoryModeLadder.h"
#include "support/Log.h"

namespace orvel {

namespace {

// The local day around `now`, for the History screen's first range.
Date historyDayStart(Date now, int addDays) {
    // The days are added to the calendar date before taking its start, so a day of 23 or 25 hours
    // at a clock change still ends at the next local midnight.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(now.secondsSince1970 * 1000));
    return Date::fromSeconds(double(local.date().addDays(addDays).startOfDay().toSecsSinceEpoch()));
}

}  // namespace

// The first range runs from today's midnight to tomorrow's. Both dates read ports_, not the
// moved-from parameter, so ports_ has to be declared before them in the class.
HistoryOperations::HistoryOperations(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      ports_(std::move(ports)),
      callbacks_(std::move(callbacks)),
      historyFrom_(historyDayStart(ports_.scheduler.now(), 0)),
      historyTo_(historyDayStart(ports_.scheduler.now(), 1)) {}

// Only stores the bounds; the rows stay as they were until loadHistory runs, with reset so that
// rows of the old range are not kept.
void HistoryOperations::setHistoryRange(std::optional<Date> from, std::optional<Date> to) {
    historyFrom_ = from;
    historyTo_ = to;
}

// Asks for one row more than the page to learn whether others follow, then drops it. With 250 rows
// shown, a reset that preserves the count fetches 251 from offset 0 and keeps 250, so a reload
// does not shorten a scrolled list; without reset the next 100 are appended from offset 250.
void HistoryOperations::loadHistory(bool reset, bool preservingVisibleCount) {
    const int shown = int(historyRows_.size());
    const int page = preservingVisibleCount ? std::max(100, shown) : 100;
    const int offset = reset ? 0 : shown;
    QList<Dictation> rows = ports_.corpus.history(historyFrom_, historyTo_, page + 1, offset);
    const bool more = rows.size() > page;
    if (more) rows.resize(page);
    if (!reset) rows = historyRows_ + rows;
    if (historyRows_ != rows) {
        historyRows_ = std::move(rows);
        emit historyRowsChanged();
    }
    if (historyHasMore_ != more) {
        historyHasMore_ = more;
        emit historyHasMoreChanged();
    }
}

void HistoryOperations::reloadRows() {
    QList<Dictation> recents = ports_.corpus.history(std::nullopt, std::nullopt, 20, 0);
    if (recents_ != recents) {
        recents_ = std::move(recents);
        emit recentsChanged();
    }
    loadHistory(true, true);
}

std::optional<double> HistoryOperations::recordingSeconds(
    const std::optional<QString>& file) const {
    return ports_.archive->durationSeconds(file);
}

void HistoryOperations::setReportingId(std::optional<qint64> id) {
    if (reportingId_ == id) return;
    reportingId_ = id;
    emit reportingIdChanged();
}

// Playback stops before the recording is removed, so the player is not left on a file being
// deleted.
void HistoryOperations::deleteRow(const Dictation& item) {
    if (playingAudioId_ == item.id) stopPlayback();
    ports_.archive->remove(item.audioFile);
    ports_.corpus.deleteDictation(item);
    callbacks_.historyChanged(std::nullopt);
    if (reportingId_ == item.id) setReportingId(std::nullopt);
    callbacks_.rowDeleted(item.id);
}

// The mode passed in wins, then the one remembered for this row; with neither, or when the row has
// no stored text for that mode, its own text is copied. Blank text leaves the pasteboard and the
// status as they are.
void HistoryOperations::copyText(const Dictation& item, std::optional<OutputMode> viewing) {
    std::optional<OutputMode> mode = viewing;
    if (!mode) {
        const auto entry = ports_.modes.historyViewingMode().constFind(item.id);
        if (entry != ports_.modes.historyViewingMode().constEnd()) mode = *entry;
    }
    QString text = item.text;
    if (mode) {
        if (std::optional<QString> stored =
                HistoryModeLadder::stored(HistoryReprocessing::ladderRecord(item), *mode))
            text = *stored;
    }
    text = text.trimmed();
    if (text.isEmpty()) return;
    ports_.injector.countPasteboardWrite();
    ports_.pasteboard.writeText(text);
    callbacks_.setStatus(QStringLiteral("已拷贝"));
}

void HistoryOperations::clearAudioArchive() {
    if (clearing_) return;
    stopPlayback();
    // Shared: the worker may outlive the model.
    std::shared_ptr<AudioArchive> archive = ports_.archive;
    // The task starts at once and runs to its first wait, so clearing_ is already set when this
    // call returns. Dropping the task object does not cancel the work.
    QCoro::Task<void> clearing = clearOffMain(
        [archive](CorpusStore& corpus) {
            // The archive guards its live file with a lock of its own.
            archive->clearAll();
            // The failed rows' change time carries its fraction, so the sync's push cursor
            // never passes over the deletions (the store writes it).
            corpus.forgetAudioFiles();
        },
        QStringLiteral("已清空全部录音"), 0);
    Q_UNUSED(clearing);
}

// A null status keeps this clearing silent on screen; the day count is passed on only for the log.
void HistoryOperations::clearOlderThan(int days) {
    if (days < 1 || clearing_) return;
    const Date now = ports_.scheduler.now();
    std::shared_ptr<AudioArchive> archive = ports_.archive;
    QCoro::Task<void> clearing = clearOffMain(
        [archive, days, now](CorpusStore& corpus) {
            archive->prune(days, now);
            corpus.deleteOlderThan(days);
        },
        QString(), days);
    Q_UNUSED(clearing);
}

QCoro::Task<void> HistoryOperations::clearOffMain(std::function<void(CorpusStore&)> work,
                                                  QString status, int autoClearDays) {
    QPointer<HistoryOperations> self(this);
    clearing_ = true;
    const Date now = ports_.scheduler.now();
    const QString root = ports_.root;
    // The worker captures copies and opens its own store, touching nothing of this object, which
    // may be destroyed meanwhile. Its clock stands still at the moment of the call, however long
    // the work takes.
    std::function<UsageStats()> onWorker = [root, now, work = std::move(work)] {
        CorpusStore corpus(root, [now] { return now; });
        work(corpus);
        return corpus.usageStats();
    };
    auto clearing = ports_.scheduler.offMain<UsageStats>(std::move(onWorker));
    UsageStats usage = co_await std::move(clearing);
    if (!self) co_return;
    clearing_ = false;
    // One reload of each list, whatever number of rows changed.
    callbacks_.historyChanged(std::move(usage));
    if (!status.isNull()) callbacks_.setStatus(status);
    if (autoClearDays > 0) logEvent("auto-clear ran days=%d", autoClearDays);
}

// Pads the word by 0.25 s on both sides and plays at least 0.9 s, within the recording. In a 10 s
// file a word at 2.0 to 2.3 gives start 1.75 and length 0.9, as 0.8 is too short; one at 9.6 to
// 9.9 gives start 9.35 and only the 0.65 left. A start past the end gives length 0.
HistoryOperations::Window HistoryOperations::wordWindow(double wordStart, double wordEnd,
                                                        double duration) {
    const double start = std::max(wordStart - 0.25, 0.0);
    const double wanted = std::max(std::min(wordEnd + 0.25, duration) - start, 0.9);
    const double playable = std::max(duration - start, 0.0);
    return {start, std::min(wanted, playable)};
}

// An empty result means the status has already been set. A duration means that a player exists, so
// callers use the pointer unchecked afterwards.
std::optional<double> HistoryOperations::openRecording(const Dictation& item,
                                                       const QString& missing) {
    if (!item.audioFile || !ports_.archive->exists(item.audioFile)) {
        callbacks_.setStatus(missing);
        return std::nullopt;
    }
    std::optional<double> duration;
    if (ports_.player)
        duration = ports_.player->open(QDir(ports_.archive->folder()).filePath(*item.audioFile));
    if (!duration) callbacks_.setStatus(QStringLiteral("录音读不回来"));
    return duration;
}

void HistoryOperations::togglePlayback(const Dictation& item) {
    // Read before stopPlayback clears it; otherwise a second press on the same row would start it
    // again instead of stopping it.
    const std::optional<qint64> wasPlaying = playingAudioId_;
    stopPlayback();
    if (wasPlaying == item.id) return;
    if (!openRecording(item, QStringLiteral("录音已清理，无法播放"))) return;
    const quint64 playback = ++playback_;
    QPointer<HistoryOperations> self(this);
    if (!ports_.player->play(0, [self, playback] {
            if (self) self->playbackFinished(playback);
        })) {
        callbacks_.setStatus(QStringLiteral("录音读不回来"));
        return;
    }
    setPlaying(item.id);
}

void HistoryOperations::playWord(const WordTiming& word, const Dictation& item) {
    stopPlayback();
    const std::optional<double> duration =
        openRecording(item, QStringLiteral("录音已清理，听不了了"));
    if (!duration) return;
    const Window window = wordWindow(word.start, word.end, *duration);
    // The recording is already open here, so the player is stopped before leaving.
    if (window.length <= 0) {
        ports_.player->stop();
        return;
    }
    const quint64 playback = ++playback_;
    QPointer<HistoryOperations> self(this);
    if (!ports_.player->play(window.start, [self, playback] {
            if (self) self->playbackFinished(playback);
        })) {
        callbacks_.setStatus(QStringLiteral("录音读不回来"));
        return;
    }
    setPlaying(item.id);
    callbacks_.setStatus(QStringLiteral("正在听「") + word.text + QStringLiteral("」"));
    // The word's stretch ends the playing unless another one took its place.
    const auto length = std::chrono::round<Duration>(std::chrono::duration<double>(window.length));
    // The timer is not cancelled by a stop; if the word began as playback 7 and anything has moved
    // the counter on since, it does nothing.
    ports_.scheduler.after(length, [self, playback] {
        if (self && self->playback_ == playback) self->stopPlayback();
    });
}

void HistoryOperations::stopPlayback() {
    // Advanced before the player stops, so a finish reported by that very stop is already stale.
    ++playback_;
    if (ports_.player) ports_.player->stop();
    setPlaying(std::nullopt);
}

void HistoryOperations::playbackFinished(quint64 playback) {
    // A finish that belongs to an earlier playing changes nothing.
    if (playback != playback_) return;
    // Also retires the word timer that may still be pending for this playing.
    ++playback_;
    setPlaying(std::nullopt);
}

Date HistoryOperations::now() const {
    return ports_.scheduler.now();
}

bool HistoryOperations::noticeExpanded() const {
    const QVariant value = ports_.settings.value(QStringLiteral("historyNoticeExpanded"));
    return value.isValid() && value.toBool();
}

void HistoryOperations::setNoticeExpanded(bool expanded) {
    ports_.settings.setValue(QStringLiteral("historyNoticeExpanded"), expanded);
}

void HistoryOperations::setPlaying(std::optional<qint64> id) {
    if (playingAudioId_ == id) return;
    playingAudioId_ = id;
    emit playingAudioIdChanged();
}

}  // namespace orvel
