#include <cmath>

#include "app/AppModel.h"
#include "app/dictation/DictationTimings.h"
#include "audio/PcmFormat.h"
#include "support/Log.h"

// Long dictations: every 55 s of recording the recogniser's audio is cut into a segment and
// transcribed while the user goes on speaking, so the final upload carries only the last
// piece; every 300 s the user is asked whether to keep going.

namespace orvel {

using namespace DictationTimings;

void AppModel::scheduleSegmentCut() {
    QPointer<AppModel> self(this);
    session_->setSegmentTimer(kSegmentEvery, [self] {
        if (self) self->cutSegment();
    });
}

void AppModel::cutSegment() {
    // Cutting stops for this dictation once it no longer records into a recogniser.
    if (!isListening_ || session_->isFinishing || !session_->cloudRecogniser) return;
    const QByteArray segment = session_->cloudRecogniser->takeSegmentPcm();
    flushSessionAudioToDisk(segment);
    const int index = ++session_->segmentIndex;
    if (segment.size() > PcmFormat::kMinimumBytes) {
        if (!session_->segmentTasks)
            session_->segmentTasks =
                std::make_shared<DictationSession::SegmentBatch>(ports_.scheduler);
        ++session_->segmentTasks->running;
        tasks_.add(segmentTask(QPointer<AppModel>(this), segment, index, sessionGeneration_,
                               session_->segmentTasks));
        logEvent("segment %d cut bytes=%d", index, int(segment.size()));
    }
    if (index * kSegmentSeconds < (session_->longRunExtensions + 1) * kPromptEverySeconds) {
        scheduleSegmentCut();
    } else {
        askKeepGoing();
    }
}

QCoro::Task<void> AppModel::segmentTask(QPointer<AppModel> self, QByteArray segment, int index,
                                        quint64 generation,
                                        std::shared_ptr<DictationSession::SegmentBatch> batch) {
    const CloudServices cloud = self->ports_.cloud;
    const Date start = self->ports_.scheduler.now();
    auto uploading = CloudSpeechSession::transcribeDetailed(cloud, segment, {}, false, {},
                                                            self->segmentUploads_);
    const auto result = co_await std::move(uploading);
    // A late segment of an earlier dictation never joins a later one's text.
    if (self && self->isCurrent(generation, "segment")) {
        if (result) {
            const double ms = std::round((self->ports_.scheduler.now() - start) * 1000.0);
            self->stageBoard_->timing().add(StageTiming::Stage::stt,
                                            std::int64_t(std::max(0.0, ms)));
            self->session_->segmentTexts[index] = result->text;
        } else {
            logEvent("segment %d failed %s", index, qUtf8Printable(describe(result.error())));
            self->session_->segmentTexts[index] = QString();
        }
    }
    batch->finished();
}

void AppModel::askKeepGoing() {
    if (session_->longRunExtensions >= kMaxExtensions) {
        finish();
        return;
    }
    QPointer<AppModel> self(this);
    hud_->showKeepGoingToast((session_->longRunExtensions + 1) * 5, [self] {
        if (self) self->keepGoing();
    });
    session_->setSegmentTimer(kPromptTimeout, [self] {
        if (!self) return;
        if (!self->isListening_ || self->session_->isFinishing) return;
        self->hud_->hideToast();
        self->finish();
    });
}

void AppModel::keepGoing() {
    if (!isListening_) return;
    ++session_->longRunExtensions;
    scheduleSegmentCut();  // also ends the prompt's timeout
}

}  // namespace orvel
