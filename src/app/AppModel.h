#pragma once

#include <QObject>

#include <concepts>
#include <type_traits>

#include "app/AppModelPorts.h"
#include "app/TaskGroup.h"
#include "app/account/AccountOperations.h"
#include "app/account/UsageSummary.h"
#include "app/correction/CorrectionDraft.h"
#include "app/correction/CorrectionOperations.h"
#include "app/dictation/DictationSession.h"
#include "app/dictation/PersistedInjection.h"
#include "app/dictation/PolishOutcome.h"
#include "app/dictation/PressCheck.h"
#include "app/dictation/StageBoardController.h"
#include "app/dictionary/DailyLexicon.h"
#include "app/dictionary/DictionaryOperations.h"
#include "app/history/HistoryOperations.h"
#include "app/history/HistoryReprocessing.h"
#include "app/history/InboxDrain.h"
#include "app/history/InboxWatcher.h"
#include "app/jobs/HistorySync.h"
#include "app/jobs/LexiconSync.h"
#include "app/jobs/UpdateOffer.h"
#include "app/jobs/UpdateWatch.h"
#include "app/requests/ProblemReports.h"
#include "app/requests/RequestOperations.h"
#include "app/setup/MicLevelMonitor.h"
#include "app/setup/PermissionSetup.h"
#include "app/setup/PermissionSetupRecheck.h"
#include "app/setup/SettingsDeepLink.h"
#include "capture/HotkeyChoice.h"
#include "capture/MicCapture.h"
#include "learn/AliasStore.h"
#include "learn/Keyword.h"
#include "learn/LexiconStore.h"
#include "learn/TermAlias.h"
#include "store/CorpusStore.h"
#include "store/DictationReview.h"
#include "store/FeedbackReport.h"
#include "store/FeedbackStore.h"
#include "store/SettingsStore.h"
#include "store/UsageStats.h"
#include "store/UserRequest.h"
#include "store/WordTiming.h"
#include "stt/OnDeviceSpeechSession.h"
#include "stt/PolishFailure.h"

namespace orvel {

// How a dictation's screen goes back to idle: the own windows come back unless told
// otherwise; a toast or the stage board may stay a while.
struct ResetOptions {
    bool restoreWindows = true;
    bool keepToast = false;
    bool keepStageBoard = false;
    // The dictation failed: its status line stays until the next one.
    bool failed = false;
};

// The application's one model: every screen reads its published fields and calls its
// operations. Created once by main on the main thread and never replaced; main thread only.
// A dictation's state is a DictationSession; its stage board and watchdog a
// StageBoardController; its timings are in DictationTimings.h. Defined, in the order a
// dictation walks through them from key press to row stored and back to idle:
//   AppModelGestures.cpp     the hot-key press, release, escape and chord; the mode switch
//   AppModelRecording.cpp    the start, the session task recording, its teardown, the live saver
//   AppModelSegments.cpp     long dictations cut into segments while recording
//   AppModelRecognition.cpp  finish, the watchdog, the cloud result, its retry, error routes
//   AppModelFallback.cpp     on-device recognition after a cloud failure, and of an undo
//   AppModelCommit.cpp       a recognised text routed and polished
//   AppModelPersist.cpp      the live file, a failed recording kept, the row written first
//   AppModelInsert.cpp       typing, its outcome and timing report, the unverified insertion
//   AppModelCancel.cpp       cancel, secure-input refusal and undo, the row taken back
//   AppModelIdle.cpp         the return to idle
// and the rest of the model: AppModel.cpp (start-up, wiring, the desktop's notifications),
// AppModelFields.cpp (the published fields' setters), AppModelSettings.cpp (settings-backed
// fields), AppModelLoads.cpp (loads and refreshes), AppModelScreens.cpp (moving between
// screens), AppModelJobs.cpp (the jobs behind the model: history and dictionary sync,
// update watch and offer) and AppModelRequests.cpp (the request sheet and problem reports). Stored
// audio recognised in chunks is ChunkedTranscription.
class AppModel : public QObject {
    Q_OBJECT

  public:
    using RequestPhase = RequestOperations::Phase;
    using ReviewById = QHash<qint64, DictationReview>;
    using ReportById = ProblemReports::ById;

    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(QString hudText READ hudText NOTIFY hudTextChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsFailure READ statusIsFailure NOTIFY statusChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(std::optional<QString> pendingManualCopy READ pendingManualCopy NOTIFY
                   pendingManualCopyChanged)
    Q_PROPERTY(bool pendingCanConfirm READ pendingCanConfirm NOTIFY pendingCanConfirmChanged)
    Q_PROPERTY(std::optional<SettingsDeepLink> settingsDeepLink READ settingsDeepLink NOTIFY
                   settingsDeepLinkChanged)
    Q_PROPERTY(bool micAuthorized READ micAuthorized NOTIFY micAuthorizedChanged)
    Q_PROPERTY(
        bool accessibilityTrusted READ accessibilityTrusted NOTIFY accessibilityTrustedChanged)
    Q_PROPERTY(bool postEventTrusted READ postEventTrusted NOTIFY postEventTrustedChanged)
    Q_PROPERTY(bool hotkeyArmed READ hotkeyArmed NOTIFY hotkeyArmedChanged)
    Q_PROPERTY(bool setupHotkeyDown READ setupHotkeyDown NOTIFY setupHotkeyDownChanged)
    Q_PROPERTY(bool setupHotkeySeen READ setupHotkeySeen NOTIFY setupHotkeySeenChanged)
    Q_PROPERTY(QList<Dictation> recents READ recents NOTIFY recentsChanged)
    Q_PROPERTY(QList<Dictation> historyRows READ historyRows NOTIFY historyRowsChanged)
    Q_PROPERTY(bool historyHasMore READ historyHasMore NOTIFY historyHasMoreChanged)
    Q_PROPERTY(bool requestSheetOpen READ requestSheetOpen NOTIFY requestSheetOpenChanged)
    Q_PROPERTY(RequestPhase requestPhase READ requestPhase NOTIFY requestPhaseChanged)
    Q_PROPERTY(QString requestText READ requestText NOTIFY requestTextChanged)
    Q_PROPERTY(std::optional<QString> requestError READ requestError NOTIFY requestErrorChanged)
    Q_PROPERTY(QList<UserRequest> myRequests READ myRequests NOTIFY myRequestsChanged)
    Q_PROPERTY(std::optional<qint64> resendingRequestId READ resendingRequestId NOTIFY
                   resendingRequestIdChanged)
    Q_PROPERTY(
        std::optional<qint64> playingAudioId READ playingAudioId NOTIFY playingAudioIdChanged)
    Q_PROPERTY(ReviewById reviews READ reviews NOTIFY reviewsChanged)
    Q_PROPERTY(bool wantsDictionary READ wantsDictionary NOTIFY wantsDictionaryChanged)
    Q_PROPERTY(ReportById reports READ reports NOTIFY reportsChanged)
    Q_PROPERTY(int keywordCount READ keywordCount NOTIFY keywordCountChanged)
    Q_PROPERTY(int chineseKeywordCount READ chineseKeywordCount NOTIFY chineseKeywordCountChanged)
    Q_PROPERTY(int englishKeywordCount READ englishKeywordCount NOTIFY englishKeywordCountChanged)
    Q_PROPERTY(QList<Keyword> keywords READ keywords NOTIFY keywordsChanged)
    Q_PROPERTY(
        QString documentsFolderName READ documentsFolderName NOTIFY documentsFolderNameChanged)
    Q_PROPERTY(UsageStats usage READ usage NOTIFY usageChanged)
    Q_PROPERTY(QString lexiconSyncLine READ lexiconSyncLine NOTIFY lexiconSyncLineChanged)
    Q_PROPERTY(QString historySyncLine READ historySyncLine NOTIFY historySyncLineChanged)
    Q_PROPERTY(bool accountBound READ accountBound NOTIFY accountBoundChanged)
    Q_PROPERTY(QString boundUserId READ boundUserId NOTIFY boundUserIdChanged)
    Q_PROPERTY(QList<TermAlias> aliasList READ aliasList NOTIFY aliasListChanged)
    Q_PROPERTY(QString lastAliasSummary READ lastAliasSummary NOTIFY lastAliasSummaryChanged)
    Q_PROPERTY(HotkeyChoice hotkeyChoice READ hotkeyChoice WRITE setHotkeyChoice NOTIFY
                   hotkeyChoiceChanged)
    Q_PROPERTY(
        QString microphoneUID READ microphoneUID WRITE setMicrophoneUID NOTIFY microphoneUIDChanged)
    Q_PROPERTY(bool interactionSounds READ interactionSounds WRITE setInteractionSounds NOTIFY
                   interactionSoundsChanged)
    Q_PROPERTY(QString appearanceMode READ appearanceMode WRITE setAppearanceMode NOTIFY
                   appearanceModeChanged)
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(
        int autoClearDays READ autoClearDays WRITE setAutoClearDays NOTIFY autoClearDaysChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(OutputMode outputMode READ outputMode WRITE setOutputMode NOTIFY outputModeChanged)
    Q_PROPERTY(bool setupCompleted READ setupCompleted WRITE setSetupCompleted NOTIFY
                   setupCompletedChanged)
    Q_PROPERTY(int pendingAliasCount READ pendingAliasCount NOTIFY aliasListChanged)
    Q_PROPERTY(std::optional<CorrectionDraft> correctionDraft READ correctionDraft NOTIFY
                   correctionDraftChanged)
    Q_PROPERTY(UpdateCheck::Status updateStatus READ updateStatus NOTIFY updateStatusChanged)

    using Ports = AppModelPorts;

    // The whole start-up, in order; tasks it starts run later on the main thread.
    explicit AppModel(Ports ports, QObject* parent = nullptr);
    ~AppModel() override;

    // --- published fields --------------------------------------------------------------------
    bool isListening() const { return isListening_; }
    const QString& hudText() const { return hudText_; }
    const QString& status() const { return status_; }
    // The status says how a dictation failed: it stays until the next one or until dismissed.
    bool statusIsFailure() const { return statusIsFailure_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    const std::optional<QString>& pendingManualCopy() const { return pendingManualCopy_; }
    bool pendingCanConfirm() const { return pendingCanConfirm_; }
    const std::optional<SettingsDeepLink>& settingsDeepLink() const { return settingsDeepLink_; }
    bool micAuthorized() const { return micAuthorized_; }
    bool accessibilityTrusted() const { return accessibilityTrusted_; }
    bool postEventTrusted() const { return postEventTrusted_; }
    bool hotkeyArmed() const { return hotkeyArmed_; }
    bool setupHotkeyDown() const { return setupHotkeyDown_; }
    bool setupHotkeySeen() const { return setupHotkeySeen_; }
    // The history's rows and its playing recording are the history's own (HistoryOperations).
    const QList<Dictation>& recents() const { return historyOperations_->recents(); }
    const QList<Dictation>& historyRows() const { return historyOperations_->historyRows(); }
    bool historyHasMore() const { return historyOperations_->historyHasMore(); }
    // The request sheet and list, as RequestOperations publishes them.
    bool requestSheetOpen() const { return requestOperations_->sheetOpen(); }
    RequestPhase requestPhase() const { return requestOperations_->phase(); }
    const QString& requestText() const { return requestOperations_->text(); }
    const std::optional<QString>& requestError() const { return requestOperations_->error(); }
    const QList<UserRequest>& myRequests() const { return requestOperations_->myRequests(); }
    const std::optional<qint64>& resendingRequestId() const {
        return requestOperations_->resendingId();
    }
    const std::optional<qint64>& playingAudioId() const {
        return historyOperations_->playingAudioId();
    }
    const ReviewById& reviews() const { return reviews_; }
    bool wantsDictionary() const { return wantsDictionary_; }
    const ReportById& reports() const { return problemReports_->reports(); }
    int keywordCount() const { return dictionary_->keywordCount(); }
    int chineseKeywordCount() const { return dictionary_->chineseKeywordCount(); }
    int englishKeywordCount() const { return dictionary_->englishKeywordCount(); }
    const QList<Keyword>& keywords() const { return dictionary_->keywords(); }
    const QString& documentsFolderName() const { return dictionary_->documentsFolderName(); }
    const UsageStats& usage() const { return usage_; }
    const QString& lexiconSyncLine() const { return lexiconSync_->line(); }
    const QString& historySyncLine() const { return historySync_->line(); }
    bool accountBound() const { return accountBound_; }
    const QString& boundUserId() const { return boundUserId_; }
    const QList<TermAlias>& aliasList() const { return aliasList_; }
    const QString& lastAliasSummary() const { return lastAliasSummary_; }
    HotkeyChoice hotkeyChoice() const { return hotkeyChoice_; }
    const QString& microphoneUID() const { return microphoneUID_; }
    bool interactionSounds() const { return interactionSounds_; }
    const QString& appearanceMode() const { return appearanceMode_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    int autoClearDays() const { return autoClearDays_; }
    bool showInDock() const { return showInDock_; }
    OutputMode outputMode() const { return outputMode_; }
    bool setupCompleted() const { return setupCompleted_; }
    int pendingAliasCount() const;
    const std::optional<CorrectionDraft>& correctionDraft() const { return correctionDraft_; }
    const UpdateCheck::Status& updateStatus() const { return updateWatch_->status(); }

    // Screens and the settings write these; a sheet clears its own when it is dismissed.
    void setSettingsDeepLink(std::optional<SettingsDeepLink> value);
    // The permissions pane opened from a screen: its deep link set, the overlay's pill put away.
    void openPermissionsSettings();
    void setWantsDictionary(bool value);
    void setCorrectionDraft(std::optional<CorrectionDraft> value);
    void setHotkeyChoice(HotkeyChoice value);
    void setMicrophoneUID(QString value);
    void setInteractionSounds(bool value);
    void setAppearanceMode(QString value);
    void setLaunchAtLogin(bool value);
    void setAutoClearDays(int value);
    void setShowInDock(bool value);
    void setOutputMode(OutputMode value);
    void setSetupCompleted(bool value);
    // The user dismissed the error line.
    void clearLastError();
    // The user dismissed a failure's status line.
    void dismissStatus();
    void setIsSetupHotkeyTest(bool on) { isSetupHotkeyTest_ = on; }
    bool isSetupHotkeyTest() const { return isSetupHotkeyTest_; }

    // --- session state read by other concerns and tests --------------------------------------
    bool isFinishing() const { return session_->isFinishing; }
    bool isRecording() const { return isListening_ && !session_->isFinishing; }
    bool cancelToastVisible() const { return cancelToastVisible_; }
    quint64 sessionGeneration() const { return sessionGeneration_; }
    OutputMode sessionOutputMode() const { return session_->outputMode; }
    const StageTiming& stageTiming() const { return stageBoard_->timing(); }
    bool convertingTimedOut() const { return session_->convertingTimedOut; }
    std::optional<QString> pendingLocalFallbackFile() const {
        return session_->pendingLocalFallbackFile;
    }
    int segmentIndex() const { return session_->segmentIndex; }
    int longRunExtensions() const { return session_->longRunExtensions; }
    std::optional<qint64> unverifiedInsertId() const { return unverifiedInsertId_; }

    // --- services and stores -----------------------------------------------------------------
    SettingsStore& settings() { return *settingsStore_; }
    CorpusStore& corpus() { return *corpus_; }
    LexiconStore& lexicon() { return *lexicon_; }
    FeedbackStore& feedback() { return *feedback_; }
    AliasStore& aliases() { return *aliases_; }
    AudioArchive& archive() { return *archive_; }
    HotkeyMonitor& hotkey() { return *hotkey_; }
    MicCapture& mic() { return *mic_; }
    MicCapture& requestMic() { return *requestMic_; }

    // --- the account, for the sign-in screen ---------------------------------------------------
    AccountOperations& accountOperations() { return *accountOperations_; }
    UsageSummary& usageSummary() { return *usageSummary_; }

    // --- requests to the maker: the request sheet and list call these ------------------------
    RequestOperations& requestOperations() { return *requestOperations_; }
    // --- the dictionary's edits, documents folder and import, for the dictionary screen -------
    DictionaryOperations& dictionary() { return *dictionary_; }
    // --- corrections and what they teach (CorrectionOperations) ---------------------------------
    CorrectionOperations& corrections() { return *corrections_; }

    // --- the history's rows: delete, copy, playback, reprocessing, problem reports -------------
    HistoryOperations& historyOperations() { return *historyOperations_; }
    HistoryReprocessing& historyReprocessing() { return *historyReprocessing_; }
    ProblemReports& problemReports() { return *problemReports_; }

    // --- the end of the application (AppModelQuit.cpp) -----------------------------------------
    // The user quits: the hot key and every microphone let go, a dictation under way kept as
    // an interruption keeps it (its audio with a failed row), typing stopped, and every task
    // cancelled; tasksEnded() follows once none runs (at once when none does). Nothing starts
    // afterwards. Once is enough; more calls change nothing.
    void quit();
    bool quitting() const { return quitting_; }
    // The model's tasks still running; the model may go once none is.
    int runningTasks() const { return tasks_.running(); }

    // --- start-up, settings and the desktop's notifications (AppModel.cpp, AppModelSettings.cpp)
    void applyLaunchAtLogin();
    void runAutoClear();
    void checkForUpdate();
    void accountDidChange();
    void applicationDidBecomeActive();
    void accessibilityStatusChanged();
    void drainInboxRequested();
    void armHotkeyRequested();
    void applyAccountStandards();

    // --- loads (AppModelLoads.cpp) ------------------------------------------------------------
    void refreshReviews();
    void refreshReports() { problemReports_->refresh(); }
    void refreshLexicon() { dictionary_->refreshLexicon(); }
    void refreshUsage();
    void refreshPermissions();
    // The grants but the microphone's, which stays as last seen (PermissionSetup::refresh).
    void refreshAccessGrants();
    void drainInbox();
    void scheduleInboxDrain();
    // The one refresh after every write of dictation rows: the history's rows read again, a
    // history sync scheduled unless one runs, the usage figures published (those given, read
    // off the main thread after the write, or read now).
    void refreshAfterHistoryWrite(std::optional<UsageStats> usage = std::nullopt);

    // --- moving between screens (AppModelScreens.cpp) ----------------------------------------
    // Records the first-run setup as done when every grant and the hot-key test are there;
    // otherwise says what is missing.
    void completeSetup();
    void beginCorrection(const Dictation& item);
    // The most recent dictation; nothing when there is none.
    void beginCorrectionForLatest();
    void openRequestSheet() { requestOperations_->openSheet(); }

    // --- the grants and the first-run setup (PermissionSetup) -----------------------------------
    QString requestAccessibility() { return permissionSetup_->requestAccessibility(); }
    QString openAccessibilitySettings() { return permissionSetup_->openAccessibilitySettings(); }
    void promptPermissions() { permissionSetup_->promptPermissions(); }
    void relaunchToRefreshPermissions() { permissionSetup_->relaunch(); }
    void openSoundSettings() { permissionSetup_->openSoundSettings(); }
    QList<AudioInput> microphones() const { return permissionSetup_->microphones(); }
    QString sessionNote() const { return permissionSetup_->sessionNote(); }
    // The hot-key step on screen: a press of the hot key only marks the test.
    void beginSetupHotkeyTest();
    void endSetupHotkeyTest();
    // A meter over the microphone kept for it, apart from the dictation's.
    MicLevelMonitor* newLevelMonitor(QObject* parent) {
        return new MicLevelMonitor(ports_.scheduler, *levelMic_, parent);
    }
    // The grants read again every second while the returned object lives.
    PermissionSetupRecheck* newPermissionRecheck(QObject* parent) {
        return new PermissionSetupRecheck(ports_.scheduler, *permissionSetup_, parent);
    }

    // --- the walk of a dictation, file by file -----------------------------------------------
    // Gestures (AppModelGestures.cpp).
    void armHotkey();
    void setHotkey(HotkeyChoice choice);
    void handleHotkeyDown();
    void handleHotkeyUp();
    void handleEscape();
    void handleChord();
    void cycleSessionOutputMode();
    // Recording (AppModelRecording.cpp).
    void begin();
    // Recognition (AppModelRecognition.cpp, AppModelFallback.cpp).
    void finish();
    void failConvertingTimedOut();
    void archiveConvertingFailure();
    void runLocalFallback();
    // Commit routing and polishing (AppModelCommit.cpp).
    QCoro::Task<void> commit(QString text, Engine engine, quint64 generation,
                             std::optional<QByteArray> audio);
    QCoro::Task<PolishOutcome> polishIfPossible(QString text, QString original,
                                                QList<PolishCandidate> candidates, OutputMode mode);
    static QString polishRequestFailureState(const PolishFailure& failure, OutputMode mode);
    // The service cannot polish at all (it has no model to ask, or this installation no
    // credential), as against one request that failed.
    static bool polishIsUnavailable(const PolishFailure& failure);
    // The output mode a dictation starting now runs in: the setting's, as heard while the
    // service was lately found unable to polish.
    OutputMode sessionStartMode() const;
    AliasStore::Applied normalizePrivateText(const QString& text);
    // The audio and the row on disk (AppModelPersist.cpp).
    bool archiveFailedSessionAudio(Engine engine);
    std::optional<PersistedInjection> persistBeforeInjection(const ResultTexts& texts);
    // An audio file already archived for this dictation (a retry of a failed row, or the
    // on-device fallback's file) and the failed row written for it, when known.
    void setReuseArchived(std::optional<QString> file, std::optional<Dictation> row) {
        session_->reuseArchivedFile = std::move(file);
        session_->reuseArchivedRow = std::move(row);
    }
    // Typing and its outcome (AppModelInsert.cpp).
    void applyInsertOutcome(const TextInjector::Outcome& outcome, const QString& text,
                            const QString& whereTo, bool reset, bool offerHeardWrong);
    void rememberInsert(qint64 id, const QString& method);
    void copyUnverified();
    void confirmUnverifiedSuccess();
    void offerHeardWrongIfIdle();
    void insertAgain(const Dictation& item);
    static QString telemetryResult(const TextInjector::Outcome& outcome);
    void reportQualityTiming(const QString& engine, int outputCharacters);
    // Cancel, refusal and undo (AppModelCancel.cpp).
    void refuseSecureInput(const QString& place);
    void cancel();
    void discardPersisted(const PersistedInjection& persisted);
    void discardPersistedIfUserEscaped(const PersistedInjection& persisted);
    void dismissCancelToast();
    void undoCancel();
    // The return to idle (AppModelIdle.cpp).
    void resetListening(const QString& status, ResetOptions options = {});

    // --- the jobs behind the model (AppModelJobs.cpp) ------------------------------------------
    // A sync arms one run after a quiet time (0.7 s history, 0.5 s dictionary), so a burst of
    // changes gives one run; a run already under way goes on.
    void scheduleHistorySync() { historySync_->schedule(); }
    void scheduleLexiconSync() { lexiconSync_->schedule(); }
    void refreshLexiconSyncLine() { lexiconSync_->refreshLine(); }
    bool historySyncing() const { return historySync_->running(); }
    const QString& lexiconSyncDetail() const { return lexiconSync_->detail(); }
    static QString accountLine() { return SyncAccount::accountLine(); }
    // Unless a check runs: reads the update manifest and publishes what it says.
    void refreshUpdateStatus() { updateWatch_->refresh(); }
    // The update status's owner.
    UpdateWatch& updateWatch() { return *updateWatch_; }
    // After each insertion outcome: the update offer may follow 2 s later, once per launch.
    void scheduleUpdateOfferAfterDictation() { updateOffer_->scheduleAfterDictation(); }

    // --- the settings panes' reads (AppModelSettings.cpp) --------------------------------------
    // This installation's id; empty when the model runs without an account object.
    QString installId() const;

  signals:
    void isListeningChanged();
    void hudTextChanged();
    void statusChanged();
    void lastErrorChanged();
    void pendingManualCopyChanged();
    void pendingCanConfirmChanged();
    void settingsDeepLinkChanged();
    void micAuthorizedChanged();
    void accessibilityTrustedChanged();
    void postEventTrustedChanged();
    void hotkeyArmedChanged();
    void setupHotkeyDownChanged();
    void setupHotkeySeenChanged();
    void recentsChanged();
    void historyRowsChanged();
    void historyHasMoreChanged();
    void requestSheetOpenChanged();
    void requestPhaseChanged();
    void requestTextChanged();
    void requestErrorChanged();
    void myRequestsChanged();
    void resendingRequestIdChanged();
    void playingAudioIdChanged();
    void reviewsChanged();
    void wantsDictionaryChanged();
    void reportsChanged();
    void keywordCountChanged();
    void chineseKeywordCountChanged();
    void englishKeywordCountChanged();
    void keywordsChanged();
    void documentsFolderNameChanged();
    void usageChanged();
    void lexiconSyncLineChanged();
    void historySyncLineChanged();
    void accountBoundChanged();
    void boundUserIdChanged();
    void aliasListChanged();
    void lastAliasSummaryChanged();
    void hotkeyChoiceChanged();
    void microphoneUIDChanged();
    void interactionSoundsChanged();
    void appearanceModeChanged();
    void launchAtLoginChanged();
    void autoClearDaysChanged();
    void showInDockChanged();
    void outputModeChanged();
    void setupCompletedChanged();
    void correctionDraftChanged();
    void updateStatusChanged();
    // Every Escape press and every pointer button press anywhere on the desktop, a dictation
    // or not: what dismisses a window that never has the keyboard.
    void escapePressed();
    void buttonPressed(int button);
    // After quit(): the last of the model's tasks has ended.
    void tasksEnded();

  private:
    template <typename T>
    void assign(T& field, std::type_identity_t<T> value, void (AppModel::*changed)()) {
        if constexpr (std::equality_comparable<T>) {
            if (field == value) return;
        }
        field = std::move(value);
        emit(this->*changed)();
    }
    void setIsListening(bool value);
    void setHudText(QString value);
    void setStatus(QString value, bool failure = false);
    void setLastError(std::optional<QString> value);
    void setPendingManualCopy(std::optional<QString> value);
    void setPendingCanConfirm(bool value);
    void setMicAuthorized(bool value);
    void setAccessibilityTrusted(bool value);
    void setPostEventTrusted(bool value);
    void setSetupHotkeyDown(bool value);
    void setSetupHotkeySeen(bool value);
    void setReviews(ReviewById value);
    void setUsage(UsageStats value);
    void setAliasList(QList<TermAlias> value);

    // Start-up, settings and jobs (AppModel.cpp, AppModelSettings.cpp, AppModelJobs.cpp).
    void readSettings();
    void writeSetting(const QString& key, const QVariant& value);
    void installOverlayCallbacks();
    void rescueLiveFile();
    void startUpdateLoop();
    static QCoro::Task<void> startupAccountTask(QPointer<AppModel> self);
    void onToastHidden(Overlay::Pill pill);
    void makeJobs();
    void makeDictionaryOperations();
    void makeCorrections();
    void makeHistory();
    void retryPendingRequests();
    // The request sheet and the problem reports, their published fields re-published here.
    void makeRequests();
    void runDailyLexiconIfNeeded();
    void scheduleAccessibilityRelaunchIfNeeded(const QString& reason) {
        permissionSetup_->scheduleRelaunchIfNeeded(reason);
    }
    void makePermissionSetup();

    // Recording (AppModelRecording.cpp, AppModelSegments.cpp).
    void beginAfterInstall();
    bool isCurrent(quint64 generation, const char* what) const;
    static QCoro::Task<void> sessionTask(QPointer<AppModel> self, quint64 generation,
                                         CancelToken token);
    QCoro::Task<std::optional<SttFailure>> runSession(quint64 generation, CancelToken token);
    void teardownSession(const std::shared_ptr<MicFanout>& fanout, quint64 generation);
    static QCoro::Task<void> liveSaver(QPointer<AppModel> self, std::weak_ptr<MicFanout> fanout,
                                       AudioArchive::LiveToken live, CancelToken token);
    // Long dictations: a segment cut every 55 s, the keep-going prompt every 300 s.
    void scheduleSegmentCut();
    void cutSegment();
    void askKeepGoing();
    void keepGoing();
    static QCoro::Task<void> segmentTask(QPointer<AppModel> self, QByteArray segment, int index,
                                         quint64 generation,
                                         std::shared_ptr<DictationSession::SegmentBatch> batch);

    // Recognition (AppModelRecognition.cpp, AppModelFallback.cpp).
    void armConvertingWatchdog();
    QCoro::Task<std::optional<SttFailure>> takeOnlinePath(std::shared_ptr<MicFanout> fanout,
                                                          quint64 generation, CancelToken token);
    QCoro::Task<std::optional<SttFailure>> runCloud(std::shared_ptr<MicFanout> fanout,
                                                    quint64 generation, CancelToken token);
    QCoro::Task<std::optional<QString>> joinedSegments(QString final, quint64 generation,
                                                       CancelToken token);
    QCoro::Task<std::optional<SttFailure>> retryOnce(SttFailure failure,
                                                     std::shared_ptr<MicFanout> fanout,
                                                     quint64 generation, CancelToken token);
    void handleSessionError(const SttFailure& failure, quint64 generation);
    bool onDeviceAvailable() const;
    void offerLocalFallbackChoice();
    QCoro::Task<std::optional<OnDeviceSpeechSession::Error>> transcribeLocal(
        std::vector<Pcm16Buffer> buffers, quint64 generation, std::optional<QByteArray> audio);
    static QCoro::Task<void> localFallbackTask(QPointer<AppModel> self, QByteArray pcm,
                                               quint64 generation);
    static QCoro::Task<void> undoTask(QPointer<AppModel> self, std::optional<QByteArray> pcm,
                                      QString partial, Engine engine, quint64 generation);

    // The audio and the row on disk, and the typing (AppModelPersist.cpp, AppModelInsert.cpp).
    void flushSessionAudioToDisk(const QByteArray& segmentJustCut = {});
    void flushSessionAudioAtRelease(const QByteArray& segmentJustCut);
    static QCoro::Task<void> extendLiveAtRelease(QPointer<AppModel> self, QByteArray whole,
                                                 AudioArchive::LiveToken live);
    static QCoro::Task<std::optional<ArchiveSaveFailure>> extendLiveOffMain(
        QPointer<AppModel> self, std::function<QByteArray(qsizetype)> pcmFrom,
        AudioArchive::LiveToken live);
    void warnLiveSaveFailed(ArchiveSaveFailure kind);
    std::optional<Dictation> writeNewRow(const ResultTexts& texts,
                                         const std::optional<QString>& file,
                                         std::optional<QString> wordTimes,
                                         const StageTiming& timing);
    std::optional<PersistedInjection> persistDetached(const ResultTexts& texts,
                                                      const QByteArray& pcm);
    QCoro::Task<TextInjector::Outcome> mutedTyping(QString text);
    void endCancelled();
    QCoro::Task<void> insertPersisted(PersistedInjection persisted, QString text, Engine engine,
                                      int replacements, quint64 generation);
    static QCoro::Task<void> insertAgainTask(QPointer<AppModel> self, Dictation item);

    // Cancel (AppModelCancel.cpp).
    void markInsertsCancelled();
    void dropRecording();

    // A dictation under way at the quit: its audio kept with a failed row (AppModelQuit.cpp).
    void keepDictationAtQuit();

    // Ends every segment upload when the model goes.
    CancelToken segmentUploads_;
    // Every detached task of the model; counted so that a quit can wait for their ends.
    TaskGroup tasks_;
    bool quitting_ = false;
    Ports ports_;
    PressCheck pressCheck_{ports_.secureInput, ports_.scheduler};

    // Stores and services, in the order the start-up makes them.
    std::unique_ptr<SettingsStore> settingsStore_;
    std::unique_ptr<CorpusStore> corpus_;
    std::unique_ptr<LexiconStore> lexicon_;
    std::unique_ptr<FeedbackStore> feedback_;
    std::unique_ptr<AliasStore> aliases_;
    std::shared_ptr<AudioArchive> archive_;  // shared with the live saver's background writes
    std::unique_ptr<Overlay> hud_;
    std::unique_ptr<HotkeyMonitor> hotkey_;
    std::unique_ptr<MicCapture> mic_;
    std::unique_ptr<MicCapture> requestMic_;
    std::unique_ptr<MicCapture> levelMic_;  // the setup's meters, one after another
    std::unique_ptr<InboxWatcher> inboxWatcher_;
    std::unique_ptr<InboxDrain> inboxDrain_;
    std::unique_ptr<PermissionSetup> permissionSetup_;
    std::unique_ptr<UsageSummary> usageSummary_;

    // Published fields.
    bool isListening_{false};
    QString hudText_;
    QString status_{QStringLiteral("按住右侧 Alt 说话，或点一下开始")};
    bool statusIsFailure_{false};
    // When the service last said it cannot polish; cleared by a polish that answered.
    std::optional<Date> polishUnavailableSince_;
    std::optional<QString> lastError_;
    std::optional<QString> pendingManualCopy_;
    bool pendingCanConfirm_{false};
    std::optional<SettingsDeepLink> settingsDeepLink_;
    bool micAuthorized_{false};
    bool accessibilityTrusted_{false};
    bool postEventTrusted_{false};
    bool hotkeyArmed_{false};
    bool setupHotkeyDown_{false};
    bool setupHotkeySeen_{false};
    ReviewById reviews_;
    bool wantsDictionary_{false};
    UsageStats usage_;
    bool accountBound_{false};
    QString boundUserId_;
    QList<TermAlias> aliasList_;
    QString lastAliasSummary_;
    HotkeyChoice hotkeyChoice_{HotkeyChoice::rightAlt};
    QString microphoneUID_;
    bool interactionSounds_{true};
    QString appearanceMode_{QStringLiteral("system")};
    bool launchAtLogin_{false};
    int autoClearDays_{0};
    bool showInDock_{true};
    OutputMode outputMode_{OutputMode::organize};
    bool setupCompleted_{false};
    std::optional<CorrectionDraft> correctionDraft_;

    // The dictation, and the stage board and watchdog of its conversion.
    std::unique_ptr<DictationSession> session_;
    std::unique_ptr<StageBoardController> stageBoard_;
    // After a dictation: the cancel toast's undo, the manual copy, the unverified insertion.
    bool cancelToastVisible_ = false;
    std::optional<QByteArray> pendingPcm_;
    QString pendingPartial_;
    Scheduler::TimerId toastTimer_ = 0;
    std::optional<QString> pendingManualCopyBundle_;
    std::optional<qint64> unverifiedInsertId_;
    bool lastTypingCopied_ = false;  // the last typing put its text on the clipboard

    // Generations and tasks.
    quint64 sessionGeneration_ = 0;
    bool isSetupHotkeyTest_ = false;
    // Declared last: they go first, while the stores and fields they use are still there.
    std::unique_ptr<HistorySync> historySync_;
    std::unique_ptr<LexiconSync> lexiconSync_;
    std::unique_ptr<UpdateWatch> updateWatch_;
    std::unique_ptr<UpdateOffer> updateOffer_;
    std::unique_ptr<RequestOperations> requestOperations_;
    std::unique_ptr<DictionaryOperations> dictionary_;
    std::unique_ptr<CorrectionOperations> corrections_;
    std::unique_ptr<DailyLexicon> dailyLexicon_;
    std::unique_ptr<HistoryReprocessing> historyReprocessing_;
    std::unique_ptr<HistoryOperations> historyOperations_;
    std::unique_ptr<ProblemReports> problemReports_;

    // Made from the ports alone, after them.
    std::unique_ptr<AccountOperations> accountOperations_ =
        std::make_unique<AccountOperations>(ports_.account, ports_.cloud.install);
};

}  // namespace orvel
