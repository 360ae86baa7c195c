#include "app/history/HistoryOperations.h"

#include <QDir>
#include <QPointer>
#include <QVariant>

#include <chrono>

#include "app/AppModel.h"
#include "app/history/HistoryReprocessing.h"
#include "platform/AudioPlayer.h"
#include "store/CorpusStore.h"
#include "support/HistoryModeLadder.h"
#include "support/Log.h"

namespace orvel {

HistoryOperations::HistoryOperations(AppModel& model, AudioPlayer* player,
                                     const HistoryReprocessing& modes, QObject* parent)
    : QObject(parent), model_(model), player_(player), modes_(modes) {}

void HistoryOperations::setReportingId(std::optional<qint64> id) {
    if (reportingId_ == id) return;
    reportingId_ = id;
    emit reportingIdChanged();
}

void HistoryOperations::deleteRow(const Dictation& item) {
    if (model_.playingAudioId() == item.id) stopPlayback();
    model_.archive().remove(item.audioFile);
    model_.corpus().deleteDictation(item);
    model_.refreshAfterHistoryWrite();
    model_.refreshReviews();
    model_.refreshReports();
    if (reportingId_ == item.id) setReportingId(std::nullopt);
    if (model_.correctionDraft() && model_.correctionDraft()->id() == item.id)
        model_.setCorrectionDraft(std::nullopt);
}

void HistoryOperations::copyText(const Dictation& item, std::optional<OutputMode> viewing) {
    std::optional<OutputMode> mode = viewing;
    if (!mode) {
        const auto entry = modes_.historyViewingMode().constFind(item.id);
        if (entry != modes_.historyViewingMode().constEnd()) mode = *entry;
    }
    QString text = item.text;
    if (mode) {
        if (std::optional<QString> stored =
                HistoryModeLadder::stored(HistoryReprocessing::ladderRecord(item), *mode))
            text = *stored;
    }
    text = text.trimmed();
    if (text.isEmpty()) return;
    model_.ports_.injector.countPasteboardWrite();
    model_.ports_.pasteboard.writeText(text);
    model_.setStatus(QStringLiteral("已拷贝"));
}

void HistoryOperations::clearAudioArchive() {
    if (clearing_) return;
    stopPlayback();
    // Shared: the worker may outlive the model.
    std::shared_ptr<AudioArchive> archive = model_.archive_;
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

void HistoryOperations::clearOlderThan(int days) {
    if (days < 1 || clearing_) return;
    const Date now = model_.ports_.scheduler.now();
    std::shared_ptr<AudioArchive> archive = model_.archive_;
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
    const Date now = model_.ports_.scheduler.now();
    const QString root = model_.ports_.root;
    std::function<UsageStats()> onWorker = [root, now, work = std::move(work)] {
        CorpusStore corpus(root, [now] { return now; });
        work(corpus);
        return corpus.usageStats();
    };
    auto clearing = model_.ports_.scheduler.offMain<UsageStats>(std::move(onWorker));
    UsageStats usage = co_await std::move(clearing);
    if (!self) co_return;
    clearing_ = false;
    // One reload of each list, whatever number of rows changed.
    model_.setRecents(model_.corpus().history(std::nullopt, std::nullopt, 20, 0));
    model_.loadHistory(true, true);
    if (!model_.historySyncing()) model_.scheduleHistorySync();
    model_.setUsage(std::move(usage));
    model_.usageSummary().refresh();
    if (!status.isNull()) model_.setStatus(status);
    if (autoClearDays > 0) logEvent("auto-clear ran days=%d", autoClearDays);
}

HistoryOperations::Window HistoryOperations::wordWindow(double wordStart, double wordEnd,
                                                        double duration) {
    const double start = std::max(wordStart - 0.25, 0.0);
    const double wanted = std::max(std::min(wordEnd + 0.25, duration) - start, 0.9);
    const double playable = std::max(duration - start, 0.0);
    return {start, std::min(wanted, playable)};
}

std::optional<double> HistoryOperations::openRecording(const Dictation& item,
                                                       const QString& missing) {
    if (!item.audioFile || !model_.archive().exists(item.audioFile)) {
        model_.setStatus(missing);
        return std::nullopt;
    }
    std::optional<double> duration;
    if (player_)
        duration = player_->open(QDir(model_.archive().folder()).filePath(*item.audioFile));
    if (!duration) model_.setStatus(QStringLiteral("录音读不回来"));
    return duration;
}

void HistoryOperations::togglePlayback(const Dictation& item) {
    const std::optional<qint64> wasPlaying = model_.playingAudioId();
    stopPlayback();
    if (wasPlaying == item.id) return;
    if (!openRecording(item, QStringLiteral("录音已清理，无法播放"))) return;
    const quint64 playback = ++playback_;
    QPointer<HistoryOperations> self(this);
    if (!player_->play(0, [self, playback] {
            if (self) self->playbackFinished(playback);
        })) {
        model_.setStatus(QStringLiteral("录音读不回来"));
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
    if (window.length <= 0) {
        player_->stop();
        return;
    }
    const quint64 playback = ++playback_;
    QPointer<HistoryOperations> self(this);
    if (!player_->play(window.start, [self, playback] {
            if (self) self->playbackFinished(playback);
        })) {
        model_.setStatus(QStringLiteral("录音读不回来"));
        return;
    }
    setPlaying(item.id);
    model_.setStatus(QStringLiteral("正在听「") + word.text + QStringLiteral("」"));
    // The word's stretch ends the playing unless another one took its place.
    const auto length = std::chrono::round<Duration>(std::chrono::duration<double>(window.length));
    model_.ports_.scheduler.after(length, [self, playback] {
        if (self && self->playback_ == playback) self->stopPlayback();
    });
}

void HistoryOperations::stopPlayback() {
    ++playback_;
    if (player_) player_->stop();
    setPlaying(std::nullopt);
}

void HistoryOperations::playbackFinished(quint64 playback) {
    // A finish that belongs to an earlier playing changes nothing.
    if (playback != playback_) return;
    ++playback_;
    setPlaying(std::nullopt);
}

Date HistoryOperations::now() const {
    return model_.ports_.scheduler.now();
}

bool HistoryOperations::noticeExpanded() const {
    const QVariant value = model_.ports_.settings.value(QStringLiteral("historyNoticeExpanded"));
    return value.isValid() && value.toBool();
}

void HistoryOperations::setNoticeExpanded(bool expanded) {
    model_.ports_.settings.setValue(QStringLiteral("historyNoticeExpanded"), expanded);
}

void HistoryOperations::setPlaying(std::optional<qint64> id) {
    model_.assign(model_.playingAudioId_, id, &AppModel::playingAudioIdChanged);
}

}  // namespace orvel
