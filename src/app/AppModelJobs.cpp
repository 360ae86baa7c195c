#include "app/AppModel.h"

// The jobs the model owns, wired to its stores, and the model's forwarding to them. Each
// long-running job is a class of its own: it gets the stores, ports and clients it needs in its
// Ports, owns and publishes its state through its own properties, hears back through its
// Callbacks and is owned by the model; the model's properties read through to it.

namespace orvel {

void AppModel::makeJobs() {
    historySync_ = std::make_unique<HistorySync>(
        HistorySync::Ports{ports_.scheduler, ports_.settings, *corpus_, *archive_, ports_.account},
        HistorySync::Callbacks{.synced = [this] {
            setRecents(corpus_->history(std::nullopt, std::nullopt, 20, 0));
            loadHistory(true, true);
            refreshUsage();
        }});
    connect(historySync_.get(), &HistorySync::lineChanged, this, &AppModel::historySyncLineChanged);
    lexiconSync_ = std::make_unique<LexiconSync>(
        LexiconSync::Ports{ports_.scheduler, *lexicon_, *aliases_, ports_.account},
        LexiconSync::Callbacks{.merged = [this](LexiconSnapshot merged) {
            dictionary_->applyLexicon(std::move(merged));
            refreshUsage();
        }});
    connect(lexiconSync_.get(), &LexiconSync::lineChanged, this, &AppModel::lexiconSyncLineChanged);
    updateWatch_ = std::make_unique<UpdateWatch>(
        UpdateWatch::Ports{ports_.scheduler, ports_.services},
        UpdateWatch::Callbacks{.found = [this] { updateOffer_->maybeShow(); }});
    connect(updateWatch_.get(), &UpdateWatch::statusChanged, this, &AppModel::updateStatusChanged);
    updateOffer_ = std::make_unique<UpdateOffer>(
        UpdateOffer::Ports{ports_.scheduler, ports_.updater},
        UpdateOffer::Callbacks{.overlayBusy =
                                   [this] {
                                       return isListening() || isFinishing() ||
                                              pendingManualCopy() || cancelToastVisible();
                                   },
                               .updateKnown =
                                   [this] {
                                       return updateWatch_->status().kind ==
                                              UpdateCheck::Status::Kind::available;
                                   },
                               .show = [this] { hud_->showUpdateAvailableToast(); }});
    requestOperations_ = std::make_unique<RequestOperations>(
        *this,
        RequestOperations::Ports{ports_.scheduler, *feedback_, *requestMic_, ports_.secureInput,
                                 ports_.pasteboard, ports_.injector, ports_.cloud});
}

void AppModel::makeDictionaryOperations() {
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
    connect(dictionary, &DictionaryOperations::lexiconApplied, this,
            [this](const LexiconSnapshot& snapshot) { setAliasList(snapshot.aliases); });
}

void AppModel::startUpdateLoop() {
    updateWatch_->start();
}

void AppModel::checkForUpdate() {
    updateOffer_->checkNow();
}

// Sends again up to 5 stored requests that never arrived.
void AppModel::retryPendingRequests() {
    requestOperations_->retryPending();
}

// Model operations over the stores that later work builds; each does nothing yet.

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
                const auto it = reviews_.constFind(id);
                if (it == reviews_.constEnd()) return std::nullopt;
                return *it;
            },
            .protectedAndApprovedTerms =
                [this] { return dictionary_->protectedAndApprovedTerms(); },
            .knownTermSet = [this] { return dictionary_->knownTermSet(); },
            .aliasesChanged = [this] { setAliasList(aliases_->all()); },
            .scheduleLexiconSync = [this] { scheduleLexiconSync(); },
            .historyChanged =
                [this] {
                    setRecents(corpus_->history(std::nullopt, std::nullopt, 20, 0));
                    loadHistory(true, true);
                    if (!historySyncing()) scheduleHistorySync();
                },
            .refreshReviews = [this] { refreshReviews(); },
            .refreshLexicon = [this] { refreshLexicon(); },
            .refreshUsage = [this] { refreshUsage(); },
            .closeDraft = [this] { setCorrectionDraft(std::nullopt); },
            .setStatus = [this](QString text) { setStatus(std::move(text)); },
            .setLastError = [this](std::optional<QString> text) { setLastError(std::move(text)); },
        });
    dailyLexicon_ =
        std::make_unique<DailyLexicon>(DailyLexicon::Ports{ports_.scheduler, ports_.settings,
                                                           *corpus_, *lexicon_, ports_.nameTagger},
                                       [this] { refreshLexicon(); });
}

}  // namespace orvel
