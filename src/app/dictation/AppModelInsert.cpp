#include <QJsonObject>

#include <algorithm>

#include "app/AppModel.h"
#include "app/dictation/DictationTimings.h"
#include "inject/InsertTrustStore.h"
#include "support/Graphemes.h"
#include "support/Log.h"

// Typing a stored dictation into the insertion target, turning what the typing reported into
// the status line, the unverified-insertion state and the toasts, the overlay's actions on an
// unverified insertion, and the dictation's timing report.

namespace orvel {

namespace {

const QString kVerified = QStringLiteral("verified_success");
const QString kUnknownAfter = QStringLiteral("unknown_after_injection");
const QString kUnknown = QStringLiteral("unknown");
const QString kLikelyFailed = QStringLiteral("likely_failed");
const QString kCancelled = QStringLiteral("cancelled");

QString whereOf(const FrontAppTracker& tracker) {
    const std::optional<QString> name = tracker.targetName();
    return name && !name->isEmpty() ? *name : QStringLiteral("输入框");
}

// A name set in Latin letters or digits stands apart from the Chinese before it, as every
// text of the application sets them ("允许 Orvel"); a Chinese name runs on.
QString afterChinese(const QString& name) {
    if (name.isEmpty()) return name;
    const QChar first = name.front();
    const bool latin = first.script() == QChar::Script_Latin || first.isDigit();
    return latin ? QStringLiteral(" ") + name : name;
}

}  // namespace

// The result word reported for an insertion outcome.
QString AppModel::telemetryResult(const TextInjector::Outcome& outcome) {
    if (outcome.method == kVerified || outcome.inserted) return kVerified;
    if (outcome.method == kUnknownAfter || outcome.method == kUnknown) return kUnknownAfter;
    if (outcome.method == kLikelyFailed) return kLikelyFailed;
    if (outcome.reason == QLatin1String("secure-input")) return QStringLiteral("preflight_secure");
    if (outcome.reason == QLatin1String("grapheme-over-20"))
        return QStringLiteral("preflight_grapheme");
    if (outcome.reason == QLatin1String("cannot-post"))
        return QStringLiteral("preflight_permission");
    return QStringLiteral("preflight_focus");
}

// Typing with the hot key muted; a key still held afterwards is swallowed until released.
QCoro::Task<TextInjector::Outcome> AppModel::mutedTyping(QString text) {
    QPointer<AppModel> self(this);
    hotkey_->setMuted(true);
    const int copiesBefore = ports_.injector.pasteboardCopies();
    QCoro::Task<TextInjector::Outcome> insert = ports_.injector.insert(text);
    const TextInjector::Outcome outcome = co_await std::move(insert);
    if (!self) co_return outcome;
    lastTypingCopied_ = ports_.injector.pasteboardCopies() > copiesBefore;
    // A hot key still held after the typing must not start or finish a dictation.
    const bool optionDown = (ports_.modifiers.hardwareFlags() & ModifierFlag::option) != 0;
    hotkey_->endMutedTyping(optionDown);
    co_return outcome;
}

void AppModel::endCancelled() {
    if (!cancelToastVisible_) resetListening(QStringLiteral("已取消"));
}

QCoro::Task<void> AppModel::insertPersisted(PersistedInjection persisted, QString text,
                                            Engine engine, int replacements, quint64 generation) {
    QPointer<AppModel> self(this);
    if (session_->discardResult) {
        discardPersistedIfUserEscaped(persisted);
        endCancelled();
        co_return;
    }
    hud_->hidePill();
    // Read during the pause rather than before it: the first key waits for neither.
    ports_.scheduler.post([self] {
        if (self) self->ports_.tracker.logBox(QStringLiteral("after-hide-pill"));
    });
    auto pause = ports_.scheduler.sleep(DictationTimings::kPauseBeforeTyping);
    co_await std::move(pause);
    if (!self) co_return;
    if (!isCurrent(generation, "insert") || session_->storeWithoutTyping) co_return;
    if (session_->discardResult) {
        discardPersistedIfUserEscaped(persisted);
        endCancelled();
        co_return;
    }
    QCoro::Task<TextInjector::Outcome> typing = mutedTyping(text);
    const TextInjector::Outcome outcome = co_await std::move(typing);
    if (!self) co_return;
    if (!isCurrent(generation, "insert outcome") || session_->storeWithoutTyping) {
        // A newer dictation or a stop owns the screen: only the row learns how typing ended.
        if (outcome.method != kCancelled) corpus_->recordInsert(persisted.item.id, outcome.method);
        co_return;
    }
    if (session_->discardResult || outcome.method == kCancelled) {
        discardPersistedIfUserEscaped(persisted);
        endCancelled();
        co_return;
    }
    refreshAfterHistoryWrite();
    refreshLexicon();
    const QString where = whereOf(ports_.tracker);
    hud_->hidePill();
    hud_->hideToast();
    cancelToastVisible_ = false;
    applyInsertOutcome(outcome, text, where, true, true);
    rememberInsert(persisted.item.id, outcome.method);
    if (!lastAliasSummary_.isEmpty()) {
        setStatus(status_ + QStringLiteral(" · 别名替换 %1 处").arg(replacements),
                  statusIsFailure_);
        logEvent("alias summary replacements=%d", replacements);
    }
    reportQualityTiming(rawValue(engine), int(Graphemes::count(text)));
    logEvent("insert method=%s reason=%s inserted=%d target=%s", qUtf8Printable(outcome.method),
             qUtf8Printable(outcome.reason), outcome.inserted ? 1 : 0, qUtf8Printable(where));
}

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

void AppModel::applyInsertOutcome(const TextInjector::Outcome& outcome, const QString& text,
                                  const QString& whereTo, bool reset, bool offerHeardWrong) {
    ports_.services.reportPipelineResult(telemetryResult(outcome));
    QString line;
    bool verified = false;
    bool notTyped = false;
    if (outcome.method == kVerified || outcome.inserted) {
        verified = true;
        setPendingManualCopy(std::nullopt);
        pendingManualCopyBundle_.reset();
        setPendingCanConfirm(false);
        line = QStringLiteral("已插入") + afterChinese(whereTo);
        scheduleUpdateOfferAfterDictation();
    } else if (outcome.method == kLikelyFailed && outcome.missing.isEmpty()) {
        // The field holds all of the text, if not as typed: nothing to copy.
        setPendingManualCopy(std::nullopt);
        pendingManualCopyBundle_.reset();
        setPendingCanConfirm(false);
        line = QStringLiteral("已输入") + afterChinese(whereTo) + QStringLiteral("（未验证）");
    } else if (outcome.method == kLikelyFailed && outcome.missing != text) {
        // Only the beginning arrived: the offer holds the rest, so pasting never doubles it.
        setPendingManualCopy(outcome.missing);
        pendingManualCopyBundle_ = ports_.tracker.targetBundleId();
        setPendingCanConfirm(false);
        line = QStringLiteral("只输入了一部分。其余的请点此复制，粘贴在后面。");
        QPointer<AppModel> self(this);
        hud_->showToast(QStringLiteral("只输入了一部分"),
                        {.action = QStringLiteral("复制其余"), .onAction = [self] {
                             if (self) self->copyUnverified();
                         }});
    } else if (outcome.method == kUnknownAfter || outcome.method == kLikelyFailed ||
               outcome.method == kUnknown) {
        // What the typing says the field is not known to hold.
        setPendingManualCopy(outcome.missing.isEmpty() ? text : outcome.missing);
        pendingManualCopyBundle_ = ports_.tracker.targetBundleId();
        setPendingCanConfirm(outcome.method != kLikelyFailed);
        const bool quiet =
            outcome.method == kUnknownAfter &&
            InsertTrustStore(ports_.settings).recordUnknown(pendingManualCopyBundle_);
        line = quiet
                   ? QStringLiteral("已输入") + afterChinese(whereTo) + QStringLiteral("（未验证）")
                   : QStringLiteral("已尝试输入，但无法验证。如未出现，请点此复制。");
        hud_->showUnverifiedToast(quiet, pendingCanConfirm_);
    } else {
        notTyped = true;
        setPendingManualCopy(std::nullopt);
        pendingManualCopyBundle_.reset();
        setPendingCanConfirm(false);
        if (outcome.reason == QLatin1String("secure-input")) {
            line = QStringLiteral("密码框不能听写。");
            setLastError(line);
        } else {
            if (!(accessibilityTrusted_ && postEventTrusted_)) {
                setLastError(QStringLiteral("辅助功能没开，字只在剪贴板。系统设置里打开 Orvel。"));
            }
            // Said only when the typing really put the text on the clipboard.
            line = lastTypingCopied_ ? QStringLiteral("已复制。请点回输入框后按 Ctrl+V")
                                     : QStringLiteral("没有输入，也没有复制。文字在历史里。");
        }
    }
    if (reset) {
        // A dictation that typed nothing says so where the user looks, dashboard hidden or not.
        if (notTyped)
            hud_->showToast(line, {.autoHideAfter = DictationTimings::kFailedDictationToast});
        resetListening(line, {.keepToast = notTyped || pendingManualCopy_.has_value(),
                              .keepStageBoard = true,
                              .failed = notTyped});
    } else {
        setStatus(line, notTyped);
    }
    if (offerHeardWrong && verified && !pendingManualCopy_) offerHeardWrongIfIdle();
}

void AppModel::rememberInsert(qint64 id, const QString& method) {
    corpus_->recordInsert(id, method);
    const std::optional<QString> stored = corpus_->insertMethod(id);
    if (stored == kUnknownAfter) {
        unverifiedInsertId_ = id;
    } else if (unverifiedInsertId_ == id) {
        unverifiedInsertId_.reset();
    }
    refreshUsage();
}

void AppModel::copyUnverified() {
    const std::optional<QString> text = pendingManualCopy_;
    if (pendingCanConfirm_)
        ports_.services.reportPipelineResult(QStringLiteral("user_confirmed_failure"));
    if (text && !text->isEmpty()) {
        ports_.injector.countPasteboardWrite();
        if (ports_.pasteboard.writeText(*text)) {
            InsertTrustStore(ports_.settings).recordManualCopy(pendingManualCopyBundle_);
            setStatus(QStringLiteral("已复制。请点回输入框后按 Ctrl+V"));
        } else {
            // Nothing reached the clipboard: neither "copied" nor a reset of the trust count.
            setStatus(QStringLiteral("没能复制到剪贴板。文字在历史里。"));
        }
    }
    setPendingManualCopy(std::nullopt);
    pendingManualCopyBundle_.reset();
    setPendingCanConfirm(false);
    hud_->hideToast();
    logEvent("insert manual-copy chars=%d", text ? int(Graphemes::count(*text)) : 0);
}

void AppModel::confirmUnverifiedSuccess() {
    if (pendingCanConfirm_) {
        if (unverifiedInsertId_) {
            rememberInsert(*unverifiedInsertId_, QStringLiteral("user_confirmed"));
        }
        ports_.services.reportPipelineResult(QStringLiteral("user_confirmed_success"));
        setStatus(QStringLiteral("已确认输入"));
        logEvent("insert user-confirmed-success");
    } else {
        logEvent("confirm-unverified skipped canConfirm=0 pending=%d", pendingManualCopy_ ? 1 : 0);
    }
    unverifiedInsertId_.reset();
    setPendingManualCopy(std::nullopt);
    pendingManualCopyBundle_.reset();
    setPendingCanConfirm(false);
    hud_->hideToast();
}

void AppModel::offerHeardWrongIfIdle() {
    if (pendingManualCopy_ || cancelToastVisible_ || recents().isEmpty()) return;
    hud_->showInsertedHeardWrongToast();
}

// Types a stored dictation again; returns at once.
void AppModel::insertAgain(const Dictation& item) {
    tasks_.add(insertAgainTask(QPointer<AppModel>(this), item));
}

QCoro::Task<void> AppModel::insertAgainTask(QPointer<AppModel> self, Dictation item) {
    QCoro::Task<void> capture = self->ports_.tracker.captureSession();
    co_await std::move(capture);
    if (!self) co_return;
    self->ports_.tracker.isDictating = true;
    self->ports_.tracker.lostForeground = false;
    QCoro::Task<TextInjector::Outcome> typing = self->mutedTyping(item.text);
    const TextInjector::Outcome outcome = co_await std::move(typing);
    if (!self) co_return;
    self->ports_.tracker.isDictating = false;
    self->ports_.tracker.unparkOwnWindows();
    const QString where = whereOf(self->ports_.tracker);
    if (outcome.method != kCancelled) self->rememberInsert(item.id, outcome.method);
    self->applyInsertOutcome(outcome, item.text, where, false, true);
}

}  // namespace orvel
