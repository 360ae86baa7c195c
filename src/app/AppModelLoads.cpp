#include "app/AppModel.h"

// The loads and refreshes the start-up and the session call.

namespace orvel {

void AppModel::refreshReviews() {
    ReviewById byId;
    for (const DictationReview& review : corpus_->reviews())
        byId.insert(review.dictationId, review);
    setReviews(std::move(byId));
}

void AppModel::refreshUsage() {
    setUsage(corpus_->usageStats());
    usageSummary_->refresh();
}

void AppModel::refreshPermissions() {
    permissionSetup_->refresh();
}

void AppModel::refreshAccessGrants() {
    permissionSetup_->refresh(false);
}

void AppModel::drainInbox() {
    inboxDrain_->drainInbox();
}

void AppModel::scheduleInboxDrain() {
    inboxDrain_->scheduleInboxDrain();
}

// Every write of rows ends here, whoever wrote them: the dictation, the history's own
// operations, a correction, a sync run, the start-up's first load.
void AppModel::refreshAfterHistoryWrite(std::optional<UsageStats> usage) {
    historyOperations_->reloadRows();
    if (!historySyncing()) scheduleHistorySync();
    if (!usage) {
        refreshUsage();
        return;
    }
    setUsage(std::move(*usage));
    usageSummary_->refresh();
}

}  // namespace orvel
