/*
 * Builds two helpers and wires each in both directions: callbacks let them read the model's state
 * and set its status line, while their change signals are chained to the model's own signals.
 */
#include "app/AppModel.h"

// The request sheet and the problem reports behind the model: each owns its published fields;
// the model re-publishes them under its own names.

namespace orvel {

// Both helpers take references to *feedback_, and the first also to *requestMic_, so those objects
// must exist before this runs.
void AppModel::makeRequests() {
    requestOperations_ = std::make_unique<RequestOperations>(
        RequestOperations::Ports{ports_.scheduler, *feedback_, *requestMic_, ports_.secureInput,
                                 ports_.pasteboard, ports_.injector, ports_.cloud},
        RequestOperations::Callbacks{
            .dictating = [this] { return isListening_; },
            .microphoneUID = [this] { return microphoneUID_; },
            .setStatus = [this](QString text) { setStatus(std::move(text)); }});
    // Borrowed for the connections below; requestOperations_ keeps ownership.
    RequestOperations* requests = requestOperations_.get();
    connect(requests, &RequestOperations::sheetOpenChanged, this,
            &AppModel::requestSheetOpenChanged);
    connect(requests, &RequestOperations::phaseChanged, this, &AppModel::requestPhaseChanged);
    connect(requests, &RequestOperations::textChanged, this, &AppModel::requestTextChanged);
    connect(requests, &RequestOperations::errorChanged, this, &AppModel::requestErrorChanged);
    connect(requests, &RequestOperations::myRequestsChanged, this, &AppModel::myRequestsChanged);
    connect(requests, &RequestOperations::resendingIdChanged, this,
            &AppModel::resendingRequestIdChanged);

    // These callbacks reach reviews_ and historyOperations_ when called, not now, so
    // historyOperations_ need only exist by the time closeEditor runs.
    problemReports_ = std::make_unique<ProblemReports>(
        ProblemReports::Ports{*feedback_, ports_.cloud.base},
        ProblemReports::Callbacks{
            .review = [this](qint64 id) -> std::optional<DictationReview> {
                // A dictation without a review yields nullopt; otherwise the caller gets its own
                // copy, which stays valid when the model's reviews are replaced.
                const auto it = reviews_.constFind(id);
                if (it == reviews_.constEnd()) return std::nullopt;
                return *it;
            },
            .setStatus = [this](QString text) { setStatus(std::move(text)); },
            .setLastError = [this](std::optional<QString> text) { setLastError(std::move(text)); },
            .closeEditor = [this] { historyOperations_->setReportingId(std::nullopt); }});
    connect(problemReports_.get(), &ProblemReports::reportsChanged, this,
            &AppModel::reportsChanged);
}

// Sends again up to 5 stored requests that never arrived.
void AppModel::retryPendingRequests() {
    // Needs makeRequests to have run, since the pointer is not checked.
    requestOperations_->retryPending();
}

}  // namespace orvel
