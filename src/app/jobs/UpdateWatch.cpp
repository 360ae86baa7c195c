/*
 * Repeats a version check after a first delay and then at a fixed interval, and publishes the
 * result as a status. The loop only starts each check and does not wait for its answer. The
 * checking status doubles as the guard that keeps refresh() from starting a second fetch.
 */
#include "app/jobs/UpdateWatch.h"

#include "app/ModelServices.h"
#include "support/Brand.h"
#include "support/Log.h"

namespace orvel {

UpdateWatch::UpdateWatch(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent), ports_(ports), callbacks_(std::move(callbacks)) {}

UpdateWatch::~UpdateWatch() {
    if (loop_) loop_->cancel();
}

void UpdateWatch::setStatus(UpdateCheck::Status status) {
    if (status_ == status) return;
    status_ = std::move(status);
    emit statusChanged();
}

QCoro::Task<void> UpdateWatch::start() {
    // Cancels the loop of an earlier start, so that two never run side by side.
    stop();
    CancelToken token;
    loop_ = token;
    return loop(QPointer<UpdateWatch>(this), token);
}

void UpdateWatch::stop() {
    if (loop_) loop_->cancel();
}

QCoro::Task<void> UpdateWatch::loop(QPointer<UpdateWatch> self, CancelToken token) {
    Scheduler& scheduler = self->ports_.scheduler;
    auto first = scheduler.sleep(kFirstCheck, token);
    if (!co_await std::move(first)) co_return;
    // Both can change during the sleep: the object may be gone, or its loop replaced by a newer
    // one.
    while (self && !token.isCancelled()) {
        self->refresh();
        auto next = scheduler.sleep(kInterval, token);
        if (!co_await std::move(next)) co_return;
    }
}

void UpdateWatch::refresh() {
    if (status_.kind == UpdateCheck::Status::Kind::checking) return;
    setStatus(UpdateCheck::Status::checking());
    QCoro::Task<void> checking = check();
    Q_UNUSED(checking);
}

QCoro::Task<void> UpdateWatch::check() {
    QPointer<UpdateWatch> self(this);
    auto fetching = ports_.services.fetchLatestVersion();
    const std::optional<QString> remote = co_await std::move(fetching);
    if (!self) co_return;
    if (!remote) {
        // Each outcome must leave the checking status, or refresh() would return early from then
        // on.
        setStatus(UpdateCheck::Status::idle());
        logEvent("update check failed");
        co_return;
    }
    const QString local = Brand::version();
    if (UpdateCheck::isNewer(*remote, local)) {
        setStatus(UpdateCheck::Status::available(*remote));
        logEvent("update available remote=%s local=%s", qUtf8Printable(*remote),
                 qUtf8Printable(local));
        // Called after the status is set, so the callback already finds the new version there.
        callbacks_.found();
    } else {
        setStatus(UpdateCheck::Status::upToDate());
        logEvent("update current remote=%s local=%s", qUtf8Printable(*remote),
                 qUtf8Printable(local));
    }
}

}  // namespace orvel
