/*
 * Carries a problem report through three steps: write it to the feedback store, reload the
 * published map from the store, then send it. Outcomes go into the store first and reach reports_
 * through refresh(), so the map is not edited in place. Submitting and retrying share
 * sendReport(), a coroutine that holds its own copy of the report and a QPointer to this object,
 * because either the map or the object may change while the network answers.
 */
#include "app/requests/ProblemReports.h"

#include "store/FeedbackStore.h"
#include "support/Log.h"
#include "sync/ReportClient.h"

namespace orvel {

ProblemReports::ProblemReports(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), callbacks_(std::move(callbacks)) {}

void ProblemReports::refresh() {
    ById byId;
    for (const FeedbackReport& report : ports_.feedback.all())
        byId.insert(report.dictationId, report);
    // An unchanged map ends here, so reportsChanged() fires only when a report was added, removed
    // or altered.
    if (byId == reports_) return;
    reports_ = std::move(byId);
    emit reportsChanged();
}

void ProblemReports::submitReport(const Dictation& item, const QString& note) {
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty()) return;
    ReportEvidence evidence = ReportEvidence::of(item.result());
    if (const std::optional<DictationReview> review = callbacks_.review(item.id))
        evidence.userCorrection = review->correctedText;
    ports_.feedback.upsertReport(item.id, item.text, item.engine, trimmed, evidence);
    // Reading the row back shows whether the write took hold, and gives the send the report as the
    // store holds it.
    const std::optional<FeedbackReport> stored = ports_.feedback.report(item.id);
    if (!stored) {
        callbacks_.setLastError(QStringLiteral("报告没能写到本机"));
        return;
    }
    refresh();
    callbacks_.setStatus(QStringLiteral("报告已记下，正在送到官方…"));
    // A QCoro task starts at once and runs on after its handle is destroyed, so leaving this scope
    // does not end the send.
    QCoro::Task<void> task = sendReport(QPointer(this), *stored);
    Q_UNUSED(task);
}

void ProblemReports::retryReport(const Dictation& item) {
    const auto stored = reports_.constFind(item.id);
    if (stored == reports_.constEnd()) return;
    callbacks_.setStatus(QStringLiteral("正在再送到官方…"));
    // The report is copied into the coroutine, so a refresh() that replaces reports_ meanwhile
    // cannot invalidate it.
    QCoro::Task<void> task = sendReport(QPointer(this), *stored);
    Q_UNUSED(task);
}

QCoro::Task<void> ProblemReports::sendReport(QPointer<ProblemReports> self, FeedbackReport report) {
    if (!self) co_return;
    auto sending = ReportClient::submit(report, self->ports_.base);
    const tl::expected<QString, RequestFailure> sent = co_await std::move(sending);
    // The object may have been destroyed during the await, so references into it are taken only
    // below this test.
    if (!self) co_return;
    FeedbackStore& feedback = self->ports_.feedback;
    const Callbacks& callbacks = self->callbacks_;
    if (sent) {
        feedback.markSubmitted(report.dictationId, *sent);
        self->refresh();
        callbacks.closeEditor();
        callbacks.setStatus(QStringLiteral("报告已送到 Orvel 官方"));
        callbacks.setLastError(std::nullopt);
        logEvent("report submitted local=%lld remote=%s",
                 static_cast<long long>(report.dictationId), qUtf8Printable(*sent));
        co_return;
    }
    const QString description = describe(sent.error());
    // The failure is stored before refresh(), so the reloaded map already carries it when the
    // error line appears.
    feedback.setReportError(report.dictationId, description);
    self->refresh();
    callbacks.setLastError(description);
    callbacks.setStatus(QStringLiteral("报告已记下，还没送到官方"));
    logEvent("report submit failed %s", qUtf8Printable(description));
}

}  // namespace orvel
