#include <cmath>

#include "AppModel.h"
#include "audio/PcmFormat.h"
#include "platform/StopLatch.h"
#include "support/Log.h"

// Long dictations: every 55 s of recording the recogniser's audio is cut into a segment and
// transcribed while the user goes on speaking, so the final upload carries only the last
// piece; every 300 s the user is asked whether to keep going.

namespace orvel {

namespace {

constexpr auto kSegmentEvery = std::chrono::seconds(55);
constexpr int kSegmentSeconds = 55;
constexpr int kPromptEverySeconds = 300;
constexpr int kMaxExtensions = 10;
constexpr auto kPromptTimeout = std::chrono::seconds(15);
constexpr auto kJoinWait = std::chrono::seconds(60);

}  // namespace

// The segment transcriptions still running, and the wait of the join for them.
struct AppModel::SegmentBatch {
    explicit SegmentBatch(Scheduler& scheduler) : allDone(scheduler) {}
    int running = 0;
    StopLatch allDone;  // set when none runs any more, or when the join gives up waiting

    void finished() {
        if (--running == 0) allDone.set();
    }
};

void AppModel::scheduleSegmentCut() {
    if (segmentTimer_) ports_.scheduler.cancel(segmentTimer_);
    QPointer<AppModel> self(this);
    segmentTimer_ = ports_.scheduler.after(kSegmentEvery, [self] {
        if (!self) return;
        self->segmentTimer_ = 0;
        self->cutSegment();
    });
}

void AppModel::cutSegment() {
    // Cutting stops for this dictation once it no longer records into a recogniser.
    if (!isListening_ || isFinishing_ || !grok_) return;
    const QByteArray segment = grok_->takeSegmentPcm();
    flushSessionAudioToDisk(segment);
    const int index = ++segmentIndex_;
    if (segment.size() > PcmFormat::kMinimumBytes) {
        if (!segmentTasks_) segmentTasks_ = std::make_shared<SegmentBatch>(ports_.scheduler);
        ++segmentTasks_->running;
        QCoro::Task<void> task = segmentTask(QPointer<AppModel>(this), segment, index,
                                             sessionGeneration_, segmentTasks_);
        Q_UNUSED(task);
        logEvent("segment %d cut bytes=%d", index, int(segment.size()));
    }
    if (index * kSegmentSeconds < (longRunExtensions_ + 1) * kPromptEverySeconds) {
        scheduleSegmentCut();
    } else {
        askKeepGoing();
    }
}

QCoro::Task<void> AppModel::segmentTask(QPointer<AppModel> self, QByteArray segment, int index,
                                        quint64 generation, std::shared_ptr<SegmentBatch> batch) {
    const CloudServices cloud = self->ports_.cloud;
    const Date start = self->ports_.scheduler.now();
    auto uploading = CloudSpeechSession::transcribeDetailed(cloud, segment, {}, false, {},
                                                            self->segmentUploads_);
    const auto result = co_await std::move(uploading);
    // A late segment of an earlier dictation never joins a later one's text.
    if (self && self->isCurrent(generation, "segment")) {
        if (result) {
            const double ms = std::round((self->ports_.scheduler.now() - start) * 1000.0);
            self->stageTiming_.add(StageTiming::Stage::stt, std::int64_t(std::max(0.0, ms)));
            self->segmentTexts_[index] = result->text;
        } else {
            logEvent("segment %d failed %s", index, qUtf8Printable(describe(result.error())));
            self->segmentTexts_[index] = QString();
        }
    }
    batch->finished();
}

void AppModel::askKeepGoing() {
    if (longRunExtensions_ >= kMaxExtensions) {
        finish();
        return;
    }
    QPointer<AppModel> self(this);
    hud_->showKeepGoingToast((longRunExtensions_ + 1) * 5, [self] {
        if (self) self->keepGoing();
    });
    if (segmentTimer_) ports_.scheduler.cancel(segmentTimer_);
    segmentTimer_ = ports_.scheduler.after(kPromptTimeout, [self] {
        if (!self) return;
        self->segmentTimer_ = 0;
        if (!self->isListening_ || self->isFinishing_) return;
        self->hud_->hideToast();
        self->finish();
    });
}

void AppModel::keepGoing() {
    if (!isListening_) return;
    ++longRunExtensions_;
    scheduleSegmentCut();  // also ends the prompt's timeout
}

QCoro::Task<std::optional<QString>> AppModel::joinedSegments(QString final, quint64 generation,
                                                             CancelToken token) {
    QPointer<AppModel> self(this);
    const std::shared_ptr<SegmentBatch> batch = std::exchange(segmentTasks_, nullptr);
    if (batch && batch->running > 0) {
        // At most 60 s, and no longer than the dictation lasts; a segment that answers later
        // is lost to this text.
        const Scheduler::TimerId giveUp =
            ports_.scheduler.after(kJoinWait, [batch] { batch->allDone.set(); });
        const quint64 ended = token.onCancel([batch] { batch->allDone.set(); });
        auto waiting = batch->allDone.wait();
        co_await std::move(waiting);
        token.removeOnCancel(ended);
        if (!self) co_return std::nullopt;
        ports_.scheduler.cancel(giveUp);
    }
    // The texts belong to the dictation now current.
    if (token.isCancelled() || !isCurrent(generation, "segment join")) co_return std::nullopt;
    QStringList parts;
    for (const QString& text : std::as_const(segmentTexts_)) parts.append(text);
    segmentTexts_.clear();
    parts.append(final);
    QStringList kept;
    for (const QString& part : std::as_const(parts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) kept.append(trimmed);
    }
    co_return kept.join(u' ');
}

}  // namespace orvel
