/*
 * Holds the choices behind the correction sheet and derives its texts and lists from them. An
 * analysis comes in through applyAnalysis, which resets the terms but carries rule choices over by
 * key. The rule lists are filtered on each call from that analysis, the caller's set of known
 * terms and the output mode, so stale keys do no harm. The review's findings are kept apart: the
 * static helpers compute a new text or list, and the caller stores it through the setters.
 */
#include "CorrectionSheetState.h"

#include <algorithm>

#include "app/correction/CorrectionOperations.h"
#include "learn/CorrectionAnalyzer.h"

namespace orvel {

namespace {

// One Han character is enough, so a mixed term such as "AI助手" counts as Chinese. Going through
// UCS-4 also recognises Han characters stored as surrogate pairs.
bool hasHan(const QString& text) {
    for (const char32_t u : text.toUcs4()) {
        if (QChar::script(u) == QChar::Script_Han) return true;
    }
    return false;
}

// A letter, mark or digit of a script that writes words with several characters.
bool isWordScalar(char32_t u) {
    return (QChar::isLetterOrNumber(u) || QChar::isMark(u)) &&
           QChar::script(u) != QChar::Script_Han;
}

}  // namespace

// The text is read from draft_, as the parameter has been moved from; this needs draft_ to be
// declared before correctedText_.
CorrectionSheetState::CorrectionSheetState(CorrectionDraft draft)
    : draft_(std::move(draft)), correctedText_(draft_.originalText) {}

bool CorrectionSheetState::canSave() const {
    const QString trimmed = correctedText_.trimmed();
    // Compared with the item's text, not with originalText that the editor starts from. Where
    // those two differ, saving is possible before any edit.
    return !trimmed.isEmpty() && trimmed != draft_.item.text;
}

bool CorrectionSheetState::allowsAutomaticAliasLearning() const {
    return CorrectionOperations::allowsAliasLearning(draft_.item.outputMode);
}

QString CorrectionSheetState::subtitle() const {
    return allowsAutomaticAliasLearning()
               ? QStringLiteral("保存到本机并用于今后的识别；不会改动已经插入的文字。")
               : QStringLiteral("保存到本机历史；整理或回答的整段差异不会自动学成识别规则。");
}

QString CorrectionSheetState::recognitionLabel() const {
    return draft_.originalText == draft_.item.text ? QStringLiteral("识别结果")
                                                   : QStringLiteral("最初识别");
}

QString CorrectionSheetState::editCountText() const {
    if (!canSave()) return {};
    return QStringLiteral("修改 %1 个字符").arg(analysis_.editDistance);
}

QString CorrectionSheetState::storageNote(bool verifyEnabled) const {
    // While the review is on, the corrected text does leave this computer: no "only".
    if (!verifyEnabled) {
        return draft_.item.telemetryAllowed
                   ? QStringLiteral("文字和词库只保存在本机；官方只收到字符数和修改量。")
                   : QStringLiteral("文字、词库和修改内容都只保存在本机。");
    }
    const QString kept =
        draft_.item.telemetryAllowed
            ? QStringLiteral("文字和词库保存在本机；除了拼写复核，官方只收到字符数和修改量。")
            : QStringLiteral("文字、词库和修改内容都保存在本机。");
    return kept + QStringLiteral("拼写复核会把这条纠正发给识别服务检查。");
}

void CorrectionSheetState::applyAnalysis(const CorrectionAnalysis& analysis,
                                         const QSet<QString>& known) {
    // Must come first: learnableAliasPairs below reads the stored analysis.
    analysis_ = analysis;
    selectedTerms_.clear();
    for (const QString& term : analysis_.suggestedTerms) {
        if (!hasHan(term)) selectedTerms_.insert(term);
    }
    QStringList keys;
    for (const CorrectionAliasPair& pair : learnableAliasPairs(known)) keys.append(ruleKey(pair));
    for (const QString& key : keys) {
        // Only newly learnable rules are switched on. If A and B were learnable and the user
        // turned A off, an analysis giving A and C leaves A off and turns C on. B's key may
        // linger, but selectedAliasPairs filters it out.
        if (!learnableKeys_.contains(key)) selectedAliasKeys_.insert(key);
    }
    learnableKeys_ = keys;
}

void CorrectionSheetState::selectAllRules(const QSet<QString>& known) {
    learnableKeys_.clear();
    for (const CorrectionAliasPair& pair : learnableAliasPairs(known)) {
        // Recorded as already seen, so the next applyAnalysis does not switch a rule back on that
        // the user has turned off since.
        learnableKeys_.append(ruleKey(pair));
        selectedAliasKeys_.insert(ruleKey(pair));
    }
}

QStringList CorrectionSheetState::terms(KeywordScript script) const {
    QStringList list;
    for (const QString& term : analysis_.suggestedTerms) {
        if (hasHan(term) == (script == KeywordScript::chinese)) list.append(term);
    }
    return list;
}

QList<CorrectionAliasPair> CorrectionSheetState::learnableAliasPairs(
    const QSet<QString>& known) const {
    if (!allowsAutomaticAliasLearning()) return {};
    QList<CorrectionAliasPair> pairs;
    for (const CorrectionAliasPair& pair : analysis_.aliasPairs) {
        // The entries of known must be lower case, as only the pair's side is folded. bothOwnTerms
        // applies the opposite test, so each pair falls into exactly one of the two lists.
        if (!known.contains(pair.wrong.toLower())) pairs.append(pair);
    }
    return pairs;
}

QList<CorrectionAliasPair> CorrectionSheetState::selectedAliasPairs(
    const QSet<QString>& known) const {
    QList<CorrectionAliasPair> pairs;
    for (const CorrectionAliasPair& pair : learnableAliasPairs(known)) {
        if (selectedAliasKeys_.contains(ruleKey(pair))) pairs.append(pair);
    }
    return pairs;
}

QList<CorrectionAliasPair> CorrectionSheetState::bothOwnTerms(const QSet<QString>& known) const {
    if (!allowsAutomaticAliasLearning()) return {};
    QList<CorrectionAliasPair> pairs;
    for (const CorrectionAliasPair& pair : analysis_.aliasPairs) {
        if (known.contains(pair.wrong.toLower())) pairs.append(pair);
    }
    return pairs;
}

std::optional<QString> CorrectionSheetState::aliasRoots(const QString& term,
                                                        const QSet<QString>& known) const {
    if (!allowsAutomaticAliasLearning()) return std::nullopt;
    QStringList taken;
    QSet<QString> seen;
    for (const CorrectionAliasPair& pair : analysis_.aliasPairs) {
        if (QString::localeAwareCompare(pair.right.toLower(), term.toLower()) != 0) continue;
        const QString lower = pair.wrong.toLower();
        // Repeats are dropped regardless of case and the first spelling stays: "pomik" and "Pomik"
        // yield just "pomik".
        if (known.contains(lower) || seen.contains(lower)) continue;
        seen.insert(lower);
        taken.append(pair.wrong);
    }
    if (taken.isEmpty()) return std::nullopt;
    return taken.join(QStringLiteral("、"));
}

QString CorrectionSheetState::ruleKey(const CorrectionAliasPair& pair) {
    // The NUL keeps the halves apart; joined directly, "ab" with "c" and "a" with "bc" would share
    // a key.
    return pair.wrong + QChar(0) + pair.right;
}

QString CorrectionSheetState::ownTermText(const CorrectionAliasPair& pair) {
    return QStringLiteral("「") + pair.wrong + QStringLiteral("」和「") + pair.right +
           QStringLiteral("」都在你的词库里。如果建了「") + pair.wrong + QStringLiteral(" → ") +
           pair.right + QStringLiteral("」的规则，以后你真说") + pair.wrong +
           QStringLiteral("也会被改掉。");
}

QStringList CorrectionSheetState::sortedSelectedTerms() const {
    QStringList list(selectedTerms_.cbegin(), selectedTerms_.cend());
    // A QSet has no dependable order, so sorting makes the result repeatable.
    std::sort(list.begin(), list.end());
    return list;
}

void CorrectionSheetState::toggleTerm(const QString& term) {
    // remove reports whether the term was there, so one lookup decides between the two directions.
    if (!selectedTerms_.remove(term)) selectedTerms_.insert(term);
}

void CorrectionSheetState::selectGroup(KeywordScript script, bool on) {
    for (const QString& term : terms(script)) {
        if (on) {
            selectedTerms_.insert(term);
        } else {
            selectedTerms_.remove(term);
        }
    }
}

bool CorrectionSheetState::isRuleSelected(const CorrectionAliasPair& pair) const {
    return selectedAliasKeys_.contains(ruleKey(pair));
}

void CorrectionSheetState::toggleRule(const CorrectionAliasPair& pair) {
    const QString key = ruleKey(pair);
    if (!selectedAliasKeys_.remove(key)) selectedAliasKeys_.insert(key);
}

QList<CorrectionIssue> CorrectionSheetState::stillPresent(const QList<CorrectionIssue>& found,
                                                          const QString& text) {
    QList<CorrectionIssue> kept;
    for (const CorrectionIssue& issue : found) {
        // A plain, case-sensitive substring test, looser than adopted: a finding left only inside
        // a longer word is still kept.
        if (text.contains(issue.wrong)) kept.append(issue);
    }
    return kept;
}

QString CorrectionSheetState::adopted(const QString& text, const CorrectionIssue& issue) {
    // An empty form would match at every position without advancing, and the loop would never end.
    if (issue.wrong.isEmpty()) return text;
    const QList<uint> wrong = issue.wrong.toUcs4();
    const bool wordStart = isWordScalar(wrong.first());
    const bool wordEnd = isWordScalar(wrong.last());
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(issue.wrong, from);
        if (at < 0) break;
        const qsizetype end = at + issue.wrong.size();
        // Two UTF-16 units are enough for one character outside the basic plane; only the one
        // touching the match is examined.
        const QList<uint> before = text.left(at).right(2).toUcs4();
        const QList<uint> after = text.mid(end, 2).toUcs4();
        const bool joinsBefore = wordStart && !before.isEmpty() && isWordScalar(before.last());
        const bool joinsAfter = wordEnd && !after.isEmpty() && isWordScalar(after.first());
        result += text.mid(from, at - from);
        // Replacing "cat" by "dog" in "cat concat cat" gives "dog concat dog": the middle match
        // follows an "n" and is copied unchanged.
        result += joinsBefore || joinsAfter ? issue.wrong : issue.right;
        // Continues behind the match in the source text, so a replacement containing the wrong
        // form is not replaced again.
        from = end;
    }
    return result + text.mid(from);
}

void CorrectionSheetState::removeIssue(const CorrectionIssue& issue) {
    // Taken before the removal, since the argument may refer to an element of issues_ itself.
    const QString identity = issue.identity();
    issues_.removeIf([&identity](const CorrectionIssue& i) { return i.identity() == identity; });
}

QList<WordTiming> CorrectionSheetState::wordTimings() const {
    if (!draft_.item.wordTimes) return {};
    // Timings that cannot be decoded count as none, which also turns offersWordByWord off.
    return WordTiming::decode(*draft_.item.wordTimes).value_or(QList<WordTiming>());
}

bool CorrectionSheetState::offersWordByWord() const {
    return draft_.item.audioFile.has_value() && !wordTimings().isEmpty();
}

}  // namespace orvel
