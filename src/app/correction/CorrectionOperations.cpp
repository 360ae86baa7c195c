/*
 * Turns a user's edit of a dictation into stored learning. A save writes the review first, then
 * the aliases, then the terms, and afterwards has the model refresh, close the draft and show a
 * status through the callbacks. Both learning steps measure the dictionary's room inside their own
 * transaction and hand back how many entries did not fit. The spell review is separate: it reads
 * its switch and the protected terms, then leaves the request to the verifier.
 */
#include "app/correction/CorrectionOperations.h"

#include <QJsonObject>

#include <algorithm>

#include "app/correction/CorrectionAnalysisJob.h"
#include "app/correction/CorrectionVerifier.h"
#include "learn/AliasStore.h"
#include "learn/CorrectionAnalyzer.h"
#include "learn/DictionaryLimit.h"
#include "learn/LexiconStore.h"
#include "platform/SettingsBackend.h"
#include "store/CorpusStore.h"
#include "store/SqliteDatabase.h"
#include "support/Graphemes.h"
#include "support/OutputMode.h"

namespace orvel {

CorrectionOperations::CorrectionOperations(Ports ports, Callbacks callbacks)
    : ports_(std::move(ports)), callbacks_(std::move(callbacks)) {}

CorrectionAnalysisJob* CorrectionOperations::newAnalysisJob(QObject* parent) {
    return new CorrectionAnalysisJob(ports_.scheduler, parent);
}

bool CorrectionOperations::verifyEnabled() const {
    const QVariant value = ports_.settings.value(QLatin1String(verifyEnabledKey));
    // A stored value that cannot be read as a bool also leaves the review on; only a readable
    // false switches it off.
    if (!value.isValid()) return true;
    return SettingsBackend::readBool(value).value_or(true);
}

QCoro::Task<QList<CorrectionIssue>> CorrectionOperations::verify(QString original,
                                                                 QString corrected) {
    // Read before the wait: the object may be gone when the answer comes.
    if (!verifyEnabled()) co_return {};
    QCoro::Task<QList<CorrectionIssue>> checking =
        CorrectionVerifier::check(ports_.cloud, std::move(original), std::move(corrected),
                                  callbacks_.protectedAndApprovedTerms());
    co_return co_await std::move(checking);
}

bool CorrectionOperations::allowsAliasLearning(const std::optional<QString>& outputMode) {
    // Text that parses to no mode is allowed, so aliases are refused only for a recognised mode
    // other than raw or clean.
    const std::optional<OutputMode> mode = fromRaw<OutputMode>(outputMode.value_or(QString()));
    return !mode || *mode == OutputMode::raw || *mode == OutputMode::clean;
}

int CorrectionOperations::learnTerms(const QStringList& terms) {
    SqliteDatabase* db = ports_.lexicon.database();
    if (!db) return 0;
    int leftOut = 0;
    // The room is checked in the write transaction itself: no other writer commits between.
    ports_.lexicon.transaction([&] {
        // Reset inside the body, so the count covers a single run even if the transaction were to
        // run it again.
        leftOut = 0;
        DictionaryLimit::Room room(*db);
        room.begin();
        for (const QString& term : terms) {
            const QString trimmed = term.trimmed();
            if (trimmed.isEmpty()) continue;
            // A term that does not fit does not end the loop: a later one the dictionary already
            // counts takes no room and is still stored.
            if (!room.takeTerm(trimmed)) {
                ++leftOut;
                continue;
            }
            ports_.lexicon.upsert(trimmed, kTermScore, QStringLiteral("correction"), true);
        }
        return true;
    });
    return leftOut;
}

int CorrectionOperations::learnAliases(const QList<CorrectionAliasPair>& pairs) {
    SqliteDatabase* db = ports_.aliases.database();
    if (!db) return 0;
    const QSet<QString> known = callbacks_.knownTermSet();
    int leftOut = 0;
    ports_.aliases.transaction([&] {
        leftOut = 0;
        DictionaryLimit::Room room(*db);
        room.begin();
        for (const CorrectionAliasPair& pair : pairs) {
            // Compared and stored as the eligibility test reads them.
            const QString wrong = pair.wrong.trimmed();
            const QString right = pair.right.trimmed();
            // A word the user already owns must not become a misheard form: with "orvel" known, a
            // pair whose wrong side is "Orvel" is skipped. The set is lower-cased, so the key has
            // to be as well.
            if (known.contains(wrong.toLower())) continue;
            if (!AliasStore::isEligible(wrong, right)) continue;
            // Room is claimed for the heard form alone; the meant form plays no part in the count.
            if (!room.takeAlias(wrong)) {
                ++leftOut;
                continue;
            }
            ports_.aliases.learn(wrong, right);
        }
        return true;
    });
    return leftOut;
}

QString CorrectionOperations::withLeftOut(QString status, int leftOut) {
    if (leftOut > 0) {
        status += QStringLiteral("；另有 %1 个放不下：").arg(leftOut) + DictionaryLimit::sentence();
    }
    return status;
}

void CorrectionOperations::save(const CorrectionDraft& draft, const QString& correctedText,
                                const QStringList& selectedTerms,
                                const QList<CorrectionAliasPair>& selectedAliases) {
    const QString trimmed = correctedText.trimmed();
    // Compared with the row's present text, not with originalText: setting an already corrected
    // row back to its first recognition is a change and gets written. The chosen alias pairs are
    // not learned on this path.
    if (trimmed.isEmpty() || trimmed == draft.item.text) {
        const int leftOut = learnTerms(selectedTerms);
        if (!selectedTerms.isEmpty()) {
            callbacks_.refreshLexicon();
            // What did not fit was not learned: the count names only what was.
            callbacks_.setStatus(withLeftOut(
                QStringLiteral("已学习 %1 个词").arg(selectedTerms.size() - leftOut), leftOut));
        }
        callbacks_.closeDraft();
        return;
    }

    // Has to be read before applyCorrection writes this row's review. Read afterwards, a first
    // correction would look like a repeat and its metrics below would not be sent.
    const std::optional<DictationReview> earlier = callbacks_.review(draft.item.id);
    // Measured from the first recognition, so after a second correction the distance covers the
    // whole change and not just the latest edit.
    const CorrectionAnalysis analysis = CorrectionAnalyzer::analyze(draft.originalText, trimmed);
    // Terms of an earlier review are carried over, and only new ones are added: "Qt" stored and
    // "Qt", "Orvel" chosen gives two terms. The comparison is exact, so a different case counts as
    // another term.
    QStringList terms = earlier ? earlier->correctedTerms : QStringList();
    for (const QString& term : selectedTerms) {
        if (!terms.contains(term)) terms.append(term);
    }
    // By the scalars of the composed forms: UTF-16 order differs above the BMP.
    std::sort(terms.begin(), terms.end(), [](const QString& a, const QString& b) {
        // For example U+1F600 starts with the unit 0xD83D in UTF-16 and would sort before U+FF01;
        // as a scalar it sorts after. Composing first gives an accented letter the same place
        // whether it was typed as one character or two.
        return a.normalized(QString::NormalizationForm_C).toUcs4() <
               b.normalized(QString::NormalizationForm_C).toUcs4();
    });

    // The review first: aliases learned without it would stay when it cannot be written.
    const std::optional<DictationReview> stored =
        ports_.corpus.applyCorrection(draft.item, trimmed, int(analysis.editDistance), terms);
    if (!stored) {
        callbacks_.setLastError(QStringLiteral("纠正没能写到本机"));
        return;
    }

    // Aliases are learned before the terms of this save are written, so the known words they are
    // tested against come from before it.
    const int aliasesLeftOut =
        allowsAliasLearning(draft.item.outputMode) ? learnAliases(selectedAliases) : 0;
    callbacks_.aliasesChanged();
    callbacks_.scheduleLexiconSync();
    const int termsLeftOut = learnTerms(selectedTerms);
    const int leftOut = aliasesLeftOut + termsLeftOut;

    // The store writes are finished by now, so these refreshes read the review, the aliases and
    // the terms in their final state.
    callbacks_.historyChanged();
    callbacks_.refreshReviews();
    callbacks_.refreshLexicon();
    callbacks_.closeDraft();
    // Pairs take precedence over terms in the status, but the left-out clause adds up both kinds.
    // With 3 pairs chosen and 1 left out, and 4 terms chosen and 2 left out, it names 2 pairs
    // learned and 3 entries left out.
    if (!selectedAliases.isEmpty()) {
        callbacks_.setStatus(withLeftOut(QStringLiteral("已纠正，并学习 %1 对替换关系")
                                             .arg(selectedAliases.size() - aliasesLeftOut),
                                         leftOut));
    } else if (!selectedTerms.isEmpty()) {
        callbacks_.setStatus(withLeftOut(
            QStringLiteral("已纠正，并学习 %1 个词").arg(selectedTerms.size() - termsLeftOut),
            leftOut));
    } else {
        callbacks_.setStatus(QStringLiteral("已纠正上一条"));
    }
    // Clears the message a failed attempt may have left while the draft stayed open.
    callbacks_.setLastError(std::nullopt);

    // Only the first correction of a row is reported, and only if the row allows telemetry; later
    // ones find the earlier review and skip this.
    if (!earlier && draft.item.telemetryAllowed) {
        // Counts only, never a text.
        const QJsonObject metrics{
            {QStringLiteral("outcome"), QStringLiteral("corrected")},
            {QStringLiteral("source_chars"), qint64(Graphemes::count(draft.originalText))},
            {QStringLiteral("final_chars"), qint64(Graphemes::count(trimmed))},
            {QStringLiteral("edit_distance"), analysis.editDistance},
            {QStringLiteral("corrected_terms"), qint64(selectedTerms.size())},
        };
        ports_.services.reportPipelineMetrics(QStringLiteral("quality_feedback"), metrics);
    }
}

}  // namespace orvel
