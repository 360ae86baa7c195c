/*
 * Analyses edits one at a time on the scheduler and publishes only the newest result. A request
 * raises the generation, clears the old result and takes the single waiting slot; the coroutine
 * that finishes checks its generation and then starts whatever waits.
 */
#include "app/correction/CorrectionAnalysisJob.h"

#include <functional>

#include "learn/CorrectionAnalyzer.h"
#include "platform/Scheduler.h"

namespace orvel {

CorrectionAnalysisJob::CorrectionAnalysisJob(Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

void CorrectionAnalysisJob::request(QString original, QString corrected) {
    ++generation_;
    current_.reset();
    // Replaces a request that has not started: with 1 running, requests 2 and 3 leave only 3 to
    // run. Result 1 is then dropped and counted, while 2 is never computed.
    waiting_ = Texts{std::move(original), std::move(corrected), generation_};
    if (!running_) startNext();
}

void CorrectionAnalysisJob::startNext() {
    if (!waiting_) return;
    Texts texts = std::move(*waiting_);
    waiting_.reset();
    running_ = true;
    QCoro::Task<void> task =
        run(QPointer<CorrectionAnalysisJob>(this), &scheduler_, std::move(texts));
    Q_UNUSED(task);
}

QCoro::Task<void> CorrectionAnalysisJob::run(QPointer<CorrectionAnalysisJob> self,
                                             Scheduler* scheduler, Texts texts) {
    std::function<CorrectionAnalysis()> work = [original = texts.original,
                                                corrected = texts.corrected] {
        return CorrectionAnalyzer::analyze(original, corrected);
    };
    auto analysing = scheduler->offMain<CorrectionAnalysis>(std::move(work));
    CorrectionAnalysis analysis = co_await std::move(analysing);
    // The job may have been destroyed during the wait, so no member is touched before this test.
    if (!self) co_return;
    self->running_ = false;
    if (texts.generation == self->generation_) {
        self->current_ = std::move(analysis);
        emit self->ready();
    } else {
        ++self->dropped_;
    }
    self->startNext();
}

}  // namespace orvel
