#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "app/ModelServices.h"
#include "app/correction/CorrectionDraft.h"
#include "app/correction/CorrectionIssue.h"
#include "learn/CorrectionAnalysis.h"
#include "store/DictationReview.h"
#include "stt/CloudServices.h"

namespace orvel {

class AliasStore;
class CorpusStore;
class LexiconStore;
class Scheduler;
class SettingsBackend;

// Learning from a user's correction of one dictation: the dictionary terms the user already
// owns, the spell review of an edit and saving a correction (its review, the chosen terms and
// heard-to-meant aliases). The model owns it, keeps the published fields and hears back
// through the callbacks. Main thread.
class CorrectionOperations {
  public:
    struct Ports {
        Scheduler& scheduler;
        SettingsBackend& settings;
        CorpusStore& corpus;
        LexiconStore& lexicon;
        AliasStore& aliases;
        ModelServices& services;
        CloudServices cloud;
    };
    struct Callbacks {
        std::function<std::optional<DictationReview>(qint64 id)> review;
        // The dictionary's approved and protected terms, and the same lower-cased.
        std::function<QStringList()> protectedAndApprovedTerms;
        std::function<QSet<QString>()> knownTermSet;
        std::function<void()> aliasesChanged;
        std::function<void()> scheduleLexiconSync;
        // The model's one refresh after a write of rows (rows, a sync, the usage figures).
        std::function<void()> historyChanged;
        std::function<void()> refreshReviews;
        std::function<void()> refreshLexicon;
        std::function<void()> closeDraft;
        std::function<void(QString)> setStatus;
        std::function<void(std::optional<QString>)> setLastError;
    };

    static constexpr const char* verifyEnabledKey = "correctionVerifyEnabled";
    static constexpr double kTermScore = 120;

    CorrectionOperations(Ports ports, Callbacks callbacks);

    // The model's time and threads, for the sheet's analysis and review wait.
    Scheduler& scheduler() { return ports_.scheduler; }

    // Whether the spell review may send a correction to the backend ("correctionVerifyEnabled",
    // true when absent).
    bool verifyEnabled() const;
    // The backend's findings for an edit, with the protected terms read now; empty without a
    // request while the review is switched off.
    QCoro::Task<QList<CorrectionIssue>> verify(QString original, QString corrected);

    // Applies a correction. A text that is empty or unchanged after trimming only learns the
    // chosen terms. Otherwise the review is written first: when that fails nothing is learned,
    // the draft stays open and lastError says so.
    void save(const CorrectionDraft& draft, const QString& correctedText,
              const QStringList& selectedTerms, const QList<CorrectionAliasPair>& selectedAliases);

    // Whether a row of this output mode learns aliases from its corrections (none, raw, clean).
    static bool allowsAliasLearning(const std::optional<QString>& outputMode);

  private:
    void learnTerms(const QStringList& terms);

    Ports ports_;
    Callbacks callbacks_;
};

}  // namespace orvel
