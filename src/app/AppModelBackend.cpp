#include "AppModel.h"

#include <algorithm>

// The timing report of a dictation, sent with the backend services' telemetry.

namespace orvel {

// Once per dictation, after its insertion: how long recording and the rest took, the
// length of the typed text and the route; nothing when there is nothing to measure.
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
