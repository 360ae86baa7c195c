#include "AppModel.h"

#include <algorithm>

// The timing report of a dictation, sent with the backend services' telemetry.

namespace orvel {

void AppModel::reportQualityTiming(const QString& engine, int outputCharacters) {
    if (finishingStartedAt_ == HotkeyMonitor::distantPast ||
        listeningStartedAt_ == HotkeyMonitor::distantPast)
        return;
    const auto audio = qint64((finishingStartedAt_ - listeningStartedAt_) * 1000);
    const auto finish = qint64((ports_.scheduler.now() - finishingStartedAt_) * 1000);
    // Reported once: the same dictation has nothing more to measure.
    finishingStartedAt_ = HotkeyMonitor::distantPast;
    const QJsonObject metrics{
        {QStringLiteral("audio_ms"), std::max<qint64>(audio, 0)},
        {QStringLiteral("finish_to_insert_ms"), std::max<qint64>(finish, 0)},
        {QStringLiteral("output_chars"), outputCharacters},
        {QStringLiteral("route"),
         engine == QLatin1String("grok") ? QStringLiteral("cloud") : QStringLiteral("offline")}};
    ports_.services.reportPipelineMetrics(QStringLiteral("quality_dictation"), metrics);
}

}  // namespace orvel
