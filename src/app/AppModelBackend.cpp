#include "AppModel.h"

#include <algorithm>

#include "support/Brand.h"
#include "support/Log.h"

// The update status the settings show, the offer of an update after a dictation, and the
// timing report of a dictation.

namespace orvel {

void AppModel::refreshUpdateStatus() {
    if (updateStatus_.kind == UpdateCheck::Status::Kind::checking) return;
    assign(updateStatus_, UpdateCheck::Status::checking(), &AppModel::updateStatusChanged);
    QCoro::Task<void> checking = updateCheckTask(QPointer<AppModel>(this));
    Q_UNUSED(checking);
}

QCoro::Task<void> AppModel::updateCheckTask(QPointer<AppModel> self) {
    auto fetching = self->ports_.services.fetchLatestVersion();
    const std::optional<QString> remote = co_await std::move(fetching);
    if (!self) co_return;
    if (!remote) {
        self->assign(self->updateStatus_, UpdateCheck::Status::idle(),
                     &AppModel::updateStatusChanged);
        logEvent("update check failed");
        co_return;
    }
    const QString local = Brand::version();
    if (UpdateCheck::isNewer(*remote, local)) {
        self->assign(self->updateStatus_, UpdateCheck::Status::available(*remote),
                     &AppModel::updateStatusChanged);
        logEvent("update available remote=%s local=%s", qUtf8Printable(*remote),
                 qUtf8Printable(local));
        self->maybeShowUpdateOffer();
    } else {
        self->assign(self->updateStatus_, UpdateCheck::Status::upToDate(),
                     &AppModel::updateStatusChanged);
        logEvent("update current remote=%s local=%s", qUtf8Printable(*remote),
                 qUtf8Printable(local));
    }
}

void AppModel::scheduleUpdateOfferAfterDictation() {
    if (offeredUpdateThisLaunch_) return;
    wantsUpdateOfferAfterDictation_ = true;
    updateOfferAfter_ = ports_.scheduler.now() + 2.0;
    if (updateOfferTask_) updateOfferTask_->cancel();
    CancelToken token;
    updateOfferTask_ = token;
    QCoro::Task<void> waiting = updateOfferTimer(QPointer<AppModel>(this), token);
    Q_UNUSED(waiting);
}

QCoro::Task<void> AppModel::updateOfferTimer(QPointer<AppModel> self, CancelToken token) {
    auto pause = self->ports_.scheduler.sleep(Duration(2000), token);
    if (!co_await std::move(pause)) co_return;
    if (!self || token.isCancelled()) co_return;
    self->maybeShowUpdateOffer();
}

void AppModel::maybeShowUpdateOffer() {
    // Only once per launch, only after a dictation, and only while nothing else needs the
    // overlay; a blocked offer waits for the next dictation or the next check that finds one.
    if (!wantsUpdateOfferAfterDictation_ || offeredUpdateThisLaunch_) return;
    if (ports_.scheduler.now() < updateOfferAfter_) return;
    if (isListening_ || session_->isFinishing) return;
    if (pendingManualCopy_ || cancelToastVisible_) return;
    if (updateStatus_.kind != UpdateCheck::Status::Kind::available) return;
    offeredUpdateThisLaunch_ = true;
    wantsUpdateOfferAfterDictation_ = false;
    if (updateOfferTask_) updateOfferTask_->cancel();
    updateOfferTask_.reset();
    hud_->showUpdateAvailableToast();
    logEvent("update offer after dictation");
}

void AppModel::reportQualityTiming(const QString& engine, int outputCharacters) {
    if (session_->finishingStartedAt == HotkeyMonitor::distantPast ||
        session_->listeningStartedAt == HotkeyMonitor::distantPast)
        return;
    const auto audio = qint64((session_->finishingStartedAt - session_->listeningStartedAt) * 1000);
    const auto finish = qint64((ports_.scheduler.now() - session_->finishingStartedAt) * 1000);
    // Reported once: the same dictation has nothing more to measure.
    session_->finishingStartedAt = HotkeyMonitor::distantPast;
    const QJsonObject metrics{
        {QStringLiteral("audio_ms"), std::max<qint64>(audio, 0)},
        {QStringLiteral("finish_to_insert_ms"), std::max<qint64>(finish, 0)},
        {QStringLiteral("output_chars"), outputCharacters},
        {QStringLiteral("route"),
         engine == QLatin1String("grok") ? QStringLiteral("cloud") : QStringLiteral("offline")}};
    ports_.services.reportPipelineMetrics(QStringLiteral("quality_dictation"), metrics);
}

}  // namespace orvel
