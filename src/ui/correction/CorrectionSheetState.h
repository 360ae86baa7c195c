#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/correction/CorrectionDraft.h"
#include "app/correction/CorrectionIssue.h"
#include "learn/CorrectionAnalysis.h"
#include "learn/KeywordScript.h"
#include "store/WordTiming.h"

namespace orvel {

// What the correction sheet shows and lets the user choose, without widgets: the edited text,
// the analysis of it, the chosen terms and rules, the review's findings, and the texts and
// states derived from them.
class CorrectionSheetState {
  public:
    explicit CorrectionSheetState(CorrectionDraft draft);

    const CorrectionDraft& draft() const { return draft_; }
    const QString& correctedText() const { return correctedText_; }
    void setCorrectedText(QString text) { correctedText_ = std::move(text); }

    // The analysis of the current texts once it is known; an empty one before.
    const CorrectionAnalysis& analysis() const { return analysis_; }
    // A new analysis of the edited text: the term choice starts again (English on, Chinese
    // off) and rules that became learnable are switched on.
    void applyAnalysis(const CorrectionAnalysis& analysis, const QSet<QString>& known);
    // On appearance: every learnable rule on.
    void selectAllRules(const QSet<QString>& known);

    bool canSave() const;
    bool allowsAutomaticAliasLearning() const;
    QString subtitle() const;
    QString recognitionLabel() const;
    QString editCountText() const;  // empty while Save is disabled
    QString storageNote(bool verifyEnabled) const;

    // Terms of one script, in the analysis's order.
    QStringList terms(KeywordScript script) const;
    QList<CorrectionAliasPair> learnableAliasPairs(const QSet<QString>& known) const;
    QList<CorrectionAliasPair> selectedAliasPairs(const QSet<QString>& known) const;
    QList<CorrectionAliasPair> bothOwnTerms(const QSet<QString>& known) const;
    std::optional<QString> aliasRoots(const QString& term, const QSet<QString>& known) const;
    static QString ruleKey(const CorrectionAliasPair& pair);
    static QString ownTermText(const CorrectionAliasPair& pair);

    const QSet<QString>& selectedTerms() const { return selectedTerms_; }
    QStringList sortedSelectedTerms() const;
    void toggleTerm(const QString& term);
    void selectGroup(KeywordScript script, bool on);
    bool isRuleSelected(const CorrectionAliasPair& pair) const;
    void toggleRule(const CorrectionAliasPair& pair);

    const QList<CorrectionIssue>& issues() const { return issues_; }
    void setIssues(QList<CorrectionIssue> issues) { issues_ = std::move(issues); }
    // Keeps the findings whose `wrong` is still in the edited text.
    static QList<CorrectionIssue> stillPresent(const QList<CorrectionIssue>& found,
                                               const QString& text);
    // The text with the finding's form replaced where it stands as a word of its own (never
    // inside a longer Latin word), and the findings without that one.
    static QString adopted(const QString& text, const CorrectionIssue& issue);
    void removeIssue(const CorrectionIssue& issue);

    QList<WordTiming> wordTimings() const;
    bool offersWordByWord() const;

  private:
    CorrectionDraft draft_;
    QString correctedText_;
    CorrectionAnalysis analysis_;
    QSet<QString> selectedTerms_;
    QSet<QString> selectedAliasKeys_;
    QStringList learnableKeys_;
    QList<CorrectionIssue> issues_;
};

}  // namespace orvel
