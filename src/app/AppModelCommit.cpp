/*
 * Takes one recognition result through to a stored history row and, if the dictation still owns
 * the session, on to typing. The generation decides how much a result may touch: a stale one can
 * still be stored, but it leaves the session and the pill alone and is never typed. The row is
 * written first and typing works from that row, so a failed write ends the commit with nothing
 * typed.
 */
#include "AppModel.h"
#include "app/PersistedInjection.h"
#include "support/Log.h"

// Where a recognised text becomes a stored and typed dictation.

namespace orvel {

QCoro::Task<void> AppModel::commit(QString text, QString engine, quint64 generation,
                                   std::optional<QByteArray> audio) {
    QPointer<AppModel> self(this);
    const bool current = isCurrent(generation, "commit");
    if (current) {
        sttReturned_ = true;
        stageTiming_.sealRunning(ports_.scheduler.now());
        if (convertingWatchdog_) ports_.scheduler.cancel(convertingWatchdog_);
        convertingWatchdog_ = 0;
        // A discarded dictation ends before its text or audio is looked at. While the cancel toast
        // is up, the reset is left out.
        if (discardResult_) {
            if (!cancelToastVisible_) resetListening(QStringLiteral("已取消"), true, false, false);
            co_return;
        }
    }
    const QString trimmed = text.trimmed();
    // A current commit reads the session's audio where it lies; a stale one only its own.
    const QByteArray pcm = audio ? *audio : QByteArray();

    if (trimmed.isEmpty()) {
        // Audio passed in wins. Only a current commit may take the session's recording, because
        // for a stale one that recording can belong to a newer dictation.
        const QByteArray heard = audio ? *audio : (current ? takeSessionPcm() : QByteArray());
        const bool saved = keepFailed(*archive_, *corpus_, heard, QStringLiteral("grok"));
        if (saved) refreshAfterHistoryWrite();
        if (current) {
            resetListening(
                saved ? QStringLiteral("没有听清 · 语音已存进历史") : QStringLiteral("没有听清"),
                true, saved, false);
        }
        co_return;
    }
    if (ports_.secureInput.isSecureInputEnabled()) {
        if (current) refuseSecureInput(QStringLiteral("before-polish"));
        co_return;
    }

    CorpusStore::ResultTexts texts;
    texts.text = trimmed;
    texts.engine = engine;
    texts.rawText = trimmed;
    texts.normalizedText = trimmed;
    texts.processedText = trimmed;
    texts.polishState =
        engine == QLatin1String("grok") ? QStringLiteral("raw") : QStringLiteral("skipped");
    texts.outputMode = rawValue(OutputMode::raw);
    // persistBeforeInjection gets only the texts, so audio passed in goes into the session's slot
    // first.
    if (current && audio) pendingSessionPcm_ = *audio;
    // Persist before anything is typed.
    const std::optional<PersistedInjection> persisted =
        current ? persistBeforeInjection(texts) : persistDetached(texts, pcm);
    if (!persisted) {
        if (isCurrent(generation, "archive failure")) {
            setLastError(
                QStringLiteral("本机存档失败。为了不丢话，本次没有输入；录音会在下次启动时恢复。"));
            hud_->hidePill();
            hud_->hideToast();
            resetListening(QStringLiteral("本机存档失败 · 未输入"), true, false, false);
        }
        co_return;
    }
    // The timing waits for the row id, which exists only once the row is stored.
    if (current) corpus_->updateStageTiming(persisted->item.id, stageTiming_);
    refreshAfterHistoryWrite();

    if (!isCurrent(generation, "insert") || storeWithoutTyping_) {
        logEvent("dictation stored without typing id=%lld",
                 static_cast<long long>(persisted->item.id));
        co_return;
    }
    QCoro::Task<void> inserting = insertPersisted(*persisted, trimmed, engine, 0, generation);
    co_await std::move(inserting);
}

}  // namespace orvel
