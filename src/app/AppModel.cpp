#include "app/AppModel.h"

#include "app/dictation/DictationTimings.h"
#include "support/Log.h"

namespace orvel {

AppModel::AppModel(Ports ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {
    Scheduler* scheduler = &ports_.scheduler;
    auto clock = [scheduler] { return scheduler->now(); };

    // 1. Initial values (the members' own) and the request recorder.
    requestMic_ = std::make_unique<MicCapture>(ports_.requestMicrophone, ports_.scheduler,
                                               DictationTimings::kMicrophoneStart);
    levelMic_ = std::make_unique<MicCapture>(ports_.levelMicrophone, ports_.scheduler,
                                             DictationTimings::kMicrophoneStart);

    // 2-3. The stores, in this order.
    settingsStore_ = std::make_unique<SettingsStore>(ports_.settings);
    corpus_ = std::make_unique<CorpusStore>(ports_.root, clock);
    lexicon_ = std::make_unique<LexiconStore>(ports_.root, ports_.settings, clock);
    feedback_ = std::make_unique<FeedbackStore>(ports_.root, clock);
    aliases_ = std::make_unique<AliasStore>(ports_.root, clock);
    usageSummary_ = std::make_unique<UsageSummary>(*corpus_, *aliases_);
    archive_ = std::make_unique<AudioArchive>(ports_.root + QStringLiteral("/audio"));
    makeJobs();
    makeRequests();
    makeCorrections();
    makeHistory();

    // 4. Overlay, hot-key monitor, dictation microphone; the updater is a port.
    hud_ = ports_.makeOverlay();
    stageBoard_ = std::make_unique<StageBoardController>(ports_.scheduler, *hud_,
                                                         [this] { return isListening_; });
    session_ = std::make_unique<DictationSession>(ports_.scheduler);
    hotkey_ = std::make_unique<HotkeyMonitor>(ports_.keys, ports_.scheduler, ports_.hotkeyDebugLog);
    mic_ = std::make_unique<MicCapture>(ports_.microphone, ports_.scheduler,
                                        DictationTimings::kMicrophoneStart);

    // 5. The inbox watcher, not started, and its drain.
    inboxWatcher_ = std::make_unique<InboxWatcher>();
    makeDictionaryOperations();
    DictionaryOperations* dictionary = dictionary_.get();
    InboxDrain::Ports drainPorts{ports_.scheduler,
                                 [dictionary] { return dictionary->knownTermSet(); }};
    inboxDrain_ = std::make_unique<InboxDrain>(ports_.root, drainPorts);
    connect(inboxDrain_.get(), &InboxDrain::drained, this, [this](int, int pending, int refused) {
        // The list as the drain read it back off the main thread.
        dictionary_->publishAliases(inboxDrain_->aliasList());
        setStatus(InboxDrain::statusText(pending, refused));
    });

    makePermissionSetup();

    // 6. The settings, read once.
    readSettings();

    // 7. First loads: the history's rows (with the usage figures and a sync).
    refreshAfterHistoryWrite();

    // 8. Refreshes and housekeeping.
    refreshReviews();
    refreshReports();
    refreshLexicon();
    dictionary_->refreshAliases();
    dictionary_->refreshFolderName();
    refreshAccessGrants();
    runAutoClear();
    retryPendingRequests();

    // 9. A live file left by an interrupted dictation becomes a failed row.
    rescueLiveFile();

    // 10. The daily speech-term rebuild.
    runDailyLexiconIfNeeded();

    // 11. The hot-key choice.
    hotkey_->setChoice(hotkeyChoice_);

    // 12. Appearance and the taskbar entry.
    ports_.shell.applyAppearance(appearanceMode_);
    if (!ports_.tracker.isDictating) ports_.shell.setTaskbarEntry(showInDock_);

    // 13. Overlay callbacks of the whole application.
    installOverlayCallbacks();

    // 14-15. "OrvelAccountDidChange" is answered by accountDidChange(); the account task.
    if (ports_.account) {
        connect(ports_.account, &AccountIdentity::accountDidChange, this,
                &AppModel::accountDidChange);
    }
    tasks_.add(startupAccountTask(QPointer<AppModel>(this)));

    // 16-17. The other notifications arrive as calls; the inbox watcher and the first drain.
    const QString inbox = inboxDrain_->inbox();
    inboxWatcher_->start(inbox);
    connect(inboxWatcher_.get(), &InboxWatcher::changed, this, &AppModel::scheduleInboxDrain);
    drainInbox();

    // 18-19. "OrvelArmHotkey" is answered by armHotkeyRequested(); the hot-key callbacks. The
    // key source reports on the main thread after the monitor released its lock, so each
    // handler runs whole before the next edge is seen.
    connect(hotkey_.get(), &HotkeyMonitor::down, this, &AppModel::handleHotkeyDown);
    connect(hotkey_.get(), &HotkeyMonitor::up, this, &AppModel::handleHotkeyUp);
    connect(hotkey_.get(), &HotkeyMonitor::escape, this, &AppModel::handleEscape);
    connect(hotkey_.get(), &HotkeyMonitor::chord, this, &AppModel::handleChord);
    connect(hotkey_.get(), &HotkeyMonitor::escapePressed, this, &AppModel::escapePressed);
    connect(hotkey_.get(), &HotkeyMonitor::buttonPressed, this, &AppModel::buttonPressed);

    // 20. Arm.
    armHotkey();

    // 21. The update loop.
    startUpdateLoop();

    connect(&tasks_, &TaskGroup::allEnded, this, &AppModel::tasksEnded);
}

AppModel::~AppModel() {
    // Completions that arrive while the model goes are stale.
    ++sessionGeneration_;
    session_->cancelTasks();
    segmentUploads_.cancel();
    if (toastTimer_) ports_.scheduler.cancel(toastTimer_);
    mic_->setOnPcm16({});
    mic_->stopEngine();
    requestMic_->stopEngine();
}

int AppModel::pendingAliasCount() const {
    int n = 0;
    for (const TermAlias& alias : aliasList_) n += alias.approved ? 0 : 1;
    return n;
}

void AppModel::rescueLiveFile() {
    const std::optional<QString> file = archive_->promoteLiveIfAny();
    if (!file) return;
    const std::optional<Dictation> row = corpus_->appendFailed(rawValue(Engine::cloud), *file);
    if (!row) {
        archive_->restoreLive(*file);
        logEvent("recovered audio kept partial because corpus write failed");
        return;
    }
    refreshAfterHistoryWrite();
    logEvent("recovered unfinished session audio -> %s", qUtf8Printable(*file));
}

void AppModel::installOverlayCallbacks() {
    Overlay* hud = hud_.get();
    connect(hud, &Overlay::onNeedKey, this, [this] {
        setSettingsDeepLink(SettingsDeepLink::engine);
        hud_->hidePill();
        ports_.shell.restoreDashboard();
        ports_.shell.activate();
    });
    connect(hud, &Overlay::onHeardWrong, this, [this] {
        // The dashboard shows the correction sheet of the latest dictation.
        beginCorrectionForLatest();
        ports_.shell.restoreDashboard();
    });
    connect(hud, &Overlay::onInstallUpdate, this, &AppModel::checkForUpdate);
    connect(hud, &Overlay::onToastHidden, this, &AppModel::onToastHidden);
    // The per-dictation actions go to the session only while one is shown; the operations
    // themselves check the phase.
    connect(hud, &Overlay::onCancel, this, &AppModel::cancel);
    connect(hud, &Overlay::onConfirm, this, &AppModel::finish);
    connect(hud, &Overlay::onOutputMode, this, &AppModel::cycleSessionOutputMode);
    connect(hud, &Overlay::onCopyUnverified, this, &AppModel::copyUnverified);
    connect(hud, &Overlay::onConfirmUnverified, this, &AppModel::confirmUnverifiedSuccess);
    connect(hud, &Overlay::onUndo, this, &AppModel::undoCancel);
}

void AppModel::onToastHidden(Overlay::Pill pill) {
    // A toast that goes while a dictation is still shown leaves Escape with that dictation.
    if (cancelToastVisible_) return;
    if (isListening_ || pill != Overlay::Pill::hidden) return;
    hotkey_->setConsumeEscape(false);
}

void AppModel::accountDidChange() {
    // The settings follow a sign-in or sign-out at once, not only after the next start.
    applyAccountStandards();
    scheduleLexiconSync();
    scheduleHistorySync();
}

// Publishes accountBound and boundUserId: the signed-in account, else the installation's
// own binding; an empty user id keeps the one shown.
void AppModel::applyAccountStandards() {
    const ModelServices::AccountStandards standards = ports_.services.accountStandards();
    assign(accountBound_, standards.bound, &AppModel::accountBoundChanged);
    if (!standards.userId.isEmpty())
        assign(boundUserId_, standards.userId, &AppModel::boundUserIdChanged);
}

void AppModel::applicationDidBecomeActive() {
    refreshAccessGrants();
    scheduleAccessibilityRelaunchIfNeeded(QStringLiteral("became-active"));
    runDailyLexiconIfNeeded();
    drainInbox();
}

void AppModel::accessibilityStatusChanged() {
    refreshAccessGrants();
    scheduleAccessibilityRelaunchIfNeeded(QStringLiteral("tcc-notification"));
}

void AppModel::drainInboxRequested() {
    drainInbox();
}

void AppModel::armHotkeyRequested() {
    refreshAccessGrants();
    armHotkey();
}

QCoro::Task<void> AppModel::startupAccountTask(QPointer<AppModel> self) {
    // Holds the model until it ends: the model lives as long as the process.
    ModelServices& services = self->ports_.services;
    QCoro::Task<void> refresh = services.refreshAccount();
    co_await std::move(refresh);
    if (!self) co_return;
    self->applyAccountStandards();
    self->scheduleLexiconSync();
    self->scheduleHistorySync();
}

}  // namespace orvel
