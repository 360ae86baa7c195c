/*
 * Builds the objects that do the model's longer work and ties them back to it. Each gets
 * references to the model's stores and ports, and reports through callbacks that capture the
 * model. Those callbacks look up other jobs when they fire, not when they are built, so jobs may
 * refer to ones made later, provided all exist before the first callback runs. Signals of the jobs
 * are connected to signals of the model, so whoever watches the model's properties needs no
 * knowledge of the job behind them.
 */
#include "app/AppModel.h"

// The jobs the model owns, wired to its stores, and the model's forwarding to them. Each
// long-running job is a class of its own: it gets the stores, ports and clients it needs in its
// Ports, owns and publishes its state through its own properties, hears back through its
// Callbacks and is owned by the model; the model's properties read through to it.

namespace orvel {

void AppModel::makeJobs() {
    // The stores are dereferenced here, so they must exist before this runs and outlive the job if
    // it keeps them by reference.
    historySync_ = std::make_unique<HistorySync>(
        HistorySync::Ports{ports_.scheduler, ports_.settings, *corpus_, *archive_, ports_.account},
        // What a run pulled is the account's already: the rows reload, and no sync follows it.
        HistorySync::Callbacks{.synced = [this] {
            historyOperations_->reloadRows();
            refreshUsage();
        }});
    // Connects signal to signal: the model re-emits the change as its own and keeps no copy of the
    // text.
    connect(historySync_.get(), &HistorySync::lineChanged, this, &AppModel::historySyncLineChanged);
    lexiconSync_ = std::make_unique<LexiconSync>(
        LexiconSync::Ports{ports_.scheduler, *lexicon_, *aliases_, ports_.account},
        LexiconSync::Callbacks{.merged = [this](LexiconSnapshot merged) {
            // The merged snapshot goes to the dictionary, which owns the keyword lists; usage is
            // recomputed after that, not before.
            dictionary_->applyLexicon(std::move(merged));
            refreshUsage();
        }});
    connect(lexiconSync_.get(), &LexiconSync::lineChanged, this, &AppModel::lexiconSyncLineChanged);
    // The callback uses updateOffer_, which is created only further down. That works because the
    // member is read when an update is found, so the watch must not be started before this method
    // has finished.
    updateWatch_ = std::make_unique<UpdateWatch>(
        UpdateWatch::Ports{ports_.scheduler, ports_.services},
        UpdateWatch::Callbacks{.found = [this] { updateOffer_->maybeShow(); }});
    connect(updateWatch_.get(), &UpdateWatch::statusChanged, this, &AppModel::updateStatusChanged);
    updateOffer_ = std::make_unique<UpdateOffer>(
        UpdateOffer::Ports{ports_.scheduler, ports_.updater},
        UpdateOffer::Callbacks{.overlayBusy =
                                   [this] {
                                       // Lists what must not be covered by an update offer: a
                                       // recording, a conversion, text waiting to be copied by
                                       // hand, and a cancel that can still be undone. It is a
                                       // function, so the offer gets the state of the moment it
                                       // asks.
                                       return isListening() || isFinishing() ||
                                              pendingManualCopy() || cancelToastVisible();
                                   },
                               .updateKnown =
                                   [this] {
                                       // The watch stays the one source for whether an update
                                       // exists; the offer asks it instead of keeping a flag of
                                       // its own.
                                       return updateWatch_->status().kind ==
                                              UpdateCheck::Status::Kind::available;
                                   },
                               .show = [this] { hud_->showUpdateAvailableToast(); }});
}

void AppModel::makeDictionaryOperations() {
    // The dictionary has no access to the model's setters, so status, errors and the alias list go
    // back through these callbacks. A change that the account should learn of goes through
    // scheduleLexiconSync, which leaves the sync job unknown to the dictionary.
    dictionary_ = std::make_unique<DictionaryOperations>(
        DictionaryOperations::Ports{ports_.scheduler, ports_.settings, *lexicon_, *aliases_,
                                    *corpus_, ports_.nameTagger, ports_.filePicker, ports_.root,
                                    &ports_.shell},
        DictionaryOperations::Callbacks{
            .setStatus = [this](QString value) { setStatus(std::move(value)); },
            .setLastError =
                [this](std::optional<QString> value) { setLastError(std::move(value)); },
            .setAliasList = [this](QList<TermAlias> value) { setAliasList(std::move(value)); },
            .scheduleLexiconSync = [this] { scheduleLexiconSync(); }});
    DictionaryOperations* dictionary = dictionary_.get();
    connect(dictionary, &DictionaryOperations::keywordCountChanged, this,
            &AppModel::keywordCountChanged);
    connect(dictionary, &DictionaryOperations::chineseKeywordCountChanged, this,
            &AppModel::chineseKeywordCountChanged);
    connect(dictionary, &DictionaryOperations::englishKeywordCountChanged, this,
            &AppModel::englishKeywordCountChanged);
    connect(dictionary, &DictionaryOperations::keywordsChanged, this, &AppModel::keywordsChanged);
    connect(dictionary, &DictionaryOperations::documentsFolderNameChanged, this,
            &AppModel::documentsFolderNameChanged);
}

void AppModel::startUpdateLoop() {
    // The running loop is handed to the model's task collection instead of being dropped like the
    // short tasks elsewhere.
    tasks_.add(updateWatch_->start());
}

void AppModel::checkForUpdate() {
    // A check asked for by the user goes to the offer, not to the watch that runs the regular
    // loop.
    updateOffer_->checkNow();
}

// The speech-term rebuild, at most once per Pacific-time day.
void AppModel::runDailyLexiconIfNeeded() {
    dailyLexicon_->runIfNeeded();
}

void AppModel::makeCorrections() {
    corrections_ = std::make_unique<CorrectionOperations>(
        CorrectionOperations::Ports{ports_.scheduler, ports_.settings, *corpus_, *lexicon_,
                                    *aliases_, ports_.services, ports_.cloud},
        CorrectionOperations::Callbacks{
            .review = [this](qint64 id) -> std::optional<DictationReview> {
                // Looked up through the const iterator, so the shared Qt container is not
                // detached. An id without a review gives nullopt, and a found one is returned as a
                // copy that a later setReviews() cannot invalidate.
                const auto it = reviews_.constFind(id);
                if (it == reviews_.constEnd()) return std::nullopt;
                return *it;
            },
            .protectedAndApprovedTerms =
                [this] { return dictionary_->protectedAndApprovedTerms(); },
            .knownTermSet = [this] { return dictionary_->knownTermSet(); },
            .aliasesChanged = [this] { dictionary_->refreshAliases(); },
            .scheduleLexiconSync = [this] { scheduleLexiconSync(); },
            .historyChanged = [this] { refreshAfterHistoryWrite(); },
            .refreshReviews = [this] { refreshReviews(); },
            .refreshLexicon = [this] { refreshLexicon(); },
            .closeDraft = [this] { setCorrectionDraft(std::nullopt); },
            .setStatus = [this](QString text) { setStatus(std::move(text)); },
            .setLastError = [this](std::optional<QString> text) { setLastError(std::move(text)); },
        });
    // Needs no callback set: its single function refreshes the lexicon.
    dailyLexicon_ =
        std::make_unique<DailyLexicon>(DailyLexicon::Ports{ports_.scheduler, ports_.settings,
                                                           *corpus_, *lexicon_, ports_.nameTagger},
                                       [this] { refreshLexicon(); });
}

// The history's rows and what is done with them; each write ends in the one refresh.
void AppModel::makeHistory() {
    // Must be built before historyOperations_, which receives it by reference. Replacing this
    // object alone would leave that reference dangling.
    historyReprocessing_ = std::make_unique<HistoryReprocessing>(
        HistoryReprocessing::Ports{ports_.scheduler, *corpus_, *archive_, *aliases_,
                                   ports_.pasteboard, ports_.injector, ports_.cloud},
        HistoryReprocessing::Callbacks{
            .isListening = [this] { return isListening_; },
            .outputMode = [this] { return outputMode_; },
            .setStatus = [this](QString text) { setStatus(std::move(text)); },
            .normalize = [this](const QString& text) { return normalizePrivateText(text); },
            .polish =
                [this](QString text, QString original, QList<PolishCandidate> candidates,
                       OutputMode mode) {
                    // The texts and candidates are moved on, and the task is returned to the
                    // caller, who waits for the polished result.
                    return polishIfPossible(std::move(text), std::move(original),
                                            std::move(candidates), mode);
                },
            .addTerm =
                [this](const QString& term) {
                    dictionary_->addManualKeyword(term, QStringLiteral("word"));
                },
            .historyChanged = [this] { refreshAfterHistoryWrite(); },
            .refreshLexicon = [this] { refreshLexicon(); }});
    // The archive is passed as the member itself here, while the jobs above get the object it
    // points to.
    historyOperations_ = std::make_unique<HistoryOperations>(
        HistoryOperations::Ports{ports_.scheduler, ports_.settings, *corpus_, archive_,
                                 ports_.pasteboard, ports_.injector, ports_.player,
                                 *historyReprocessing_, ports_.root},
        HistoryOperations::Callbacks{
            .setStatus = [this](QString text) { setStatus(std::move(text)); },
            .historyChanged =
                [this](std::optional<UsageStats> usage) {
                    // Usage figures that come with the change are passed along to the refresh; the
                    // reprocessing job has none and calls it without.
                    refreshAfterHistoryWrite(std::move(usage));
                },
            .rowDeleted =
                [this](qint64 id) {
                    // Reviews and reports are read again after a deletion, so neither goes on
                    // showing the deleted row.
                    refreshReviews();
                    refreshReports();
                    // An open correction draft is closed only if it belongs to the deleted row.
                    // Deleting row 12 while a draft for row 15 is open leaves that draft alone.
                    if (correctionDraft_ && correctionDraft_->id() == id)
                        setCorrectionDraft(std::nullopt);
                }});
    // From here the rows, the paging flag and the playing id are watched through the model, as
    // with the other jobs.
    HistoryOperations* rows = historyOperations_.get();
    connect(rows, &HistoryOperations::recentsChanged, this, &AppModel::recentsChanged);
    connect(rows, &HistoryOperations::historyRowsChanged, this, &AppModel::historyRowsChanged);
    connect(rows, &HistoryOperations::historyHasMoreChanged, this,
            &AppModel::historyHasMoreChanged);
    connect(rows, &HistoryOperations::playingAudioIdChanged, this,
            &AppModel::playingAudioIdChanged);
}

}  // namespace orvel
