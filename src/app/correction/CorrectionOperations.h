#pragma once

#include <QHash>
#include <QList>
#include <QObject>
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
#include "platform/CancelToken.h"
#include "platform/Scheduler.h"
#include "store/DictationReview.h"
#include "stt/CloudServices.h"

namespace orvel {

class AliasStore;
class CorpusStore;
class CorrectionAnalysisJob;
class LexiconStore;
class SettingsBackend;

// Learning from a user's correction of one dictation: the dictionary terms the user already
// owns, the analysis and spell review of an edit and saving a correction (its review, the
// chosen terms and heard-to-meant aliases). The correction sheet reaches all of it here. The
// model owns it, keeps the published fields and hears back through the callbacks. Main thread.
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
    // The pause in the typing the spell review waits for.
    static constexpr Duration kReviewPause{1200};

    CorrectionOperations(Ports ports, Callbacks callbacks);

    // The dictionary's approved and protected terms, lower-cased: the user's own words.
    QSet<QString> knownTermSet() const { return callbacks_.knownTermSet(); }
    // An analysis of the text being edited, off the main thread, owned by `parent`.
    CorrectionAnalysisJob* newAnalysisJob(QObject* parent);
    // Waits out the pause before a review: true after it, false as soon as `token` is
    // cancelled.
    Scheduler::SleepAwaitable reviewPause(CancelToken token) {
        return ports_.scheduler.sleep(kReviewPause, std::move(token));
    }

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
    // Store what fits of the chosen terms and pairs (a key the dictionary counts already takes
    // no room); each answers how many did not fit.
    int learnTerms(const QStringList& terms);
    int learnAliases(const QList<CorrectionAliasPair>& pairs);
    // A status with, when some were left out, how many and why.
    static QString withLeftOut(QString status, int leftOut);

    Ports ports_;
    Callbacks callbacks_;
};

}  // namespace orvel
