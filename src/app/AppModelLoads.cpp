#include "app/AppModel.h"

// The loads and refreshes the start-up and the session call.

namespace orvel {

void AppModel::loadHistory(bool reset, bool preservingVisibleCount) {
    const int shown = int(historyRows_.size());
    const int page = preservingVisibleCount ? std::max(100, shown) : 100;
    const int offset = reset ? 0 : shown;
    QList<Dictation> rows = corpus_->history(historyFrom_, historyTo_, page + 1, offset);
    const bool more = rows.size() > page;
    if (more) rows.resize(page);
    if (!reset) rows = historyRows_ + rows;
    setHistoryRows(std::move(rows));
    setHistoryHasMore(more);
}

void AppModel::refreshReviews() {
    ReviewById byId;
    for (const DictationReview& review : corpus_->reviews())
        byId.insert(review.dictationId, review);
    setReviews(std::move(byId));
}

void AppModel::refreshReports() {
    ReportById byId;
    for (const FeedbackReport& report : feedback_->all()) byId.insert(report.dictationId, report);
    setReports(std::move(byId));
}

void AppModel::refreshUsage() {
    setUsage(corpus_->usageStats());
    usageSummary_->refresh();
}

void AppModel::refreshPermissions() {
    permissionSetup_->refresh();
}

void AppModel::drainInbox() {
    inboxDrain_->drainInbox();
}

void AppModel::scheduleInboxDrain() {
    inboxDrain_->scheduleInboxDrain();
}

void AppModel::refreshAfterHistoryWrite() {
    setRecents(corpus_->history(std::nullopt, std::nullopt, 20, 0));
    loadHistory(true, true);
    if (!historySyncing()) scheduleHistorySync();
    refreshUsage();
}

}  // namespace orvel
