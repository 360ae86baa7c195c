#include "app/requests/ProblemReports.h"

#include "app/AppModel.h"
#include "app/history/HistoryOperations.h"
#include "support/Log.h"
#include "sync/ReportClient.h"

namespace orvel {

ProblemReports::ProblemReports(AppModel& model, HistoryOperations& rows, QObject* parent)
    : QObject(parent), model_(model), rows_(rows) {}

void ProblemReports::submitReport(const Dictation& item, const QString& note) {
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty()) return;
    ReportEvidence evidence = ReportEvidence::of(item.result());
    const auto review = model_.reviews().constFind(item.id);
    if (review != model_.reviews().constEnd()) evidence.userCorrection = review->correctedText;
    model_.feedback().upsertReport(item.id, item.text, item.engine, trimmed, evidence);
    const std::optional<FeedbackReport> stored = model_.feedback().report(item.id);
    if (!stored) {
        model_.setLastError(QStringLiteral("报告没能写到本机"));
        return;
    }
    model_.refreshReports();
    model_.setStatus(QStringLiteral("报告已记下，正在送到官方…"));
    QCoro::Task<void> task = sendReport(QPointer(this), *stored);
    Q_UNUSED(task);
}

void ProblemReports::retryReport(const Dictation& item) {
    const auto stored = model_.reports().constFind(item.id);
    if (stored == model_.reports().constEnd()) return;
    model_.setStatus(QStringLiteral("正在再送到官方…"));
    QCoro::Task<void> task = sendReport(QPointer(this), *stored);
    Q_UNUSED(task);
}

QCoro::Task<void> ProblemReports::sendReport(QPointer<ProblemReports> self, FeedbackReport report) {
    if (!self) co_return;
    auto sending = ReportClient::submit(report, self->model_.ports_.cloud.base);
    const tl::expected<QString, RequestFailure> sent = co_await std::move(sending);
    if (!self) co_return;
    AppModel& model = self->model_;
    if (sent) {
        model.feedback().markSubmitted(report.dictationId, *sent);
        model.refreshReports();
        self->rows_.setReportingId(std::nullopt);
        model.setStatus(QStringLiteral("报告已送到 Orvel 官方"));
        model.setLastError(std::nullopt);
        logEvent("report submitted local=%lld remote=%s",
                 static_cast<long long>(report.dictationId), qUtf8Printable(*sent));
        co_return;
    }
    const QString description = describe(sent.error());
    model.feedback().setReportError(report.dictationId, description);
    model.refreshReports();
    model.setLastError(description);
    model.setStatus(QStringLiteral("报告已记下，还没送到官方"));
    logEvent("report submit failed %s", qUtf8Printable(description));
}

}  // namespace orvel
