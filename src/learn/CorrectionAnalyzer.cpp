/*
 * Aligns the text before a correction with the text after it through a Levenshtein matrix and
 * walks that matrix back from its last cell, once over characters and once over tokens. The
 * character walk in analyze gives the distance and the changed offsets in the corrected text,
 * which termCandidates widens into spans. The token walk in aliasPairs gives the pairs, which
 * expandSharedHanContext may lengthen before AliasStore filters them. preferredTermCandidates
 * joins the two results, so the pairs must exist before it runs.
 */
#include "CorrectionAnalyzer.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AliasStore.h"
#include "EditDistance.h"

namespace orvel {

namespace {

// Distances within the exact bound fit 16 bits; the matrix stays a quarter of its int64 size.
using Cell = std::uint16_t;
// A cell is at most the longer length, and filling adds 1 to a cell before taking the minimum, so
// that sum must fit too. Each token holds at least one character, so the bound analyze applies to
// characters also covers the token matrix.
static_assert(CorrectionAnalyzer::kExactLength < 65535);

// A (n + 1) × (m + 1) Levenshtein matrix over symbols compared by id.
class Matrix {
  public:
    // Cell (i, j) is the fewest insertions, deletions and substitutions that turn the first i
    // symbols of a into the first j of b. Row 0 and column 0 stand for the empty prefixes, hence
    // the extra one in each size.
    Matrix(const QList<int>& a, const QList<int>& b)
        : rows_(a.size() + 1), cols_(b.size() + 1), d_(new Cell[std::size_t(rows_ * cols_)]) {
        Cell* first = d_.get();
        for (qsizetype j = 0; j < cols_; ++j) first[j] = Cell(j);
        const int* bs = b.constData();
        for (qsizetype i = 1; i < rows_; ++i) {
            const Cell* up = d_.get() + (i - 1) * cols_;
            Cell* row = d_.get() + i * cols_;
            row[0] = Cell(i);
            const int ai = a[i - 1];
            Cell left = row[0];
            for (qsizetype j = 1; j < cols_; ++j) {
                // A match costs nothing here and a substitution 1. With 2 up-left, 1 above and 3
                // to the left, unequal symbols offer 3, 2 and 4, and the cell becomes 2.
                const Cell diagonal = Cell(up[j - 1] + (ai == bs[j - 1] ? 0 : 1));
                const Cell fromUp = Cell(up[j] + 1);
                Cell best = diagonal < fromUp ? diagonal : fromUp;
                const Cell fromLeft = Cell(left + 1);
                if (fromLeft < best) best = fromLeft;
                row[j] = best;
                left = best;
            }
        }
    }
    Cell operator()(qsizetype i, qsizetype j) const { return d_[std::size_t(i * cols_ + j)]; }

  private:
    // Both sizes must stay declared before d_: members are initialised in declaration order, and
    // the array's size is computed from them.
    qsizetype rows_;
    qsizetype cols_;
    std::unique_ptr<Cell[]> d_;  // every cell is written before it is read
};

// Ids under canonical equivalence: equal ids for equal composed forms.
class SymbolIds {
  public:
    // "é" as one unit has a decomposition, so it takes the table path, where it and "e" with a
    // combining accent reach the same key and the same id.
    int of(const QString& text) {
        // A lone code unit with no decomposition is its own composed form: its value is its
        // id, and the other ids start above them.
        if (text.size() == 1 && text.at(0).decompositionTag() == QChar::NoDecomposition) {
            return text.at(0).unicode();
        }
        const QString key = text.normalized(QString::NormalizationForm_C);
        const auto it = ids_.constFind(key);
        if (it != ids_.constEnd()) return *it;
        // 0x10000 is one past the largest code unit, so an id from the table cannot equal one from
        // the short path.
        const int id = 0x10000 + int(ids_.size());
        ids_.insert(key, id);
        return id;
    }
    // Both sides of a comparison must go through the same instance, since a table id depends on
    // the order in which keys were first seen.
    QList<int> of(const QStringList& texts) {
        QList<int> list;
        list.reserve(texts.size());
        for (const QString& t : texts) list.append(of(t));
        return list;
    }

  private:
    QHash<QString, int> ids_;
};

// Narrower than the Script property: 々 (U+3005) and the ideographs from U+20000 up fall outside,
// so tokenize splits them off as Han while isHan answers false for them.
bool isHanScalar(char32_t u) {
    return (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xF900 && u <= 0xFAFF);
}

// Marks count so that a letter followed by combining accents passes scalar by scalar.
bool isAlphanumericScalar(char32_t u) {
    return QChar::isLetterOrNumber(u) || QChar::isMark(u);
}

bool isPunctuationScalar(char32_t u) {
    switch (QChar::category(u)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return true;
        default:
            return false;
    }
}

// Script Han on any scalar, as "\p{Han}" reads the Script property.
bool matchesHanScript(const QString& text) {
    for (const char32_t u : text.toUcs4()) {
        if (QChar::script(u) == QChar::Script_Han) return true;
    }
    return false;
}

// An empty string gives 0, which is neither space nor punctuation, so isTokenBreak answers false
// for it.
char32_t firstScalar(const QString& character) {
    const QList<uint> scalars = character.toUcs4();
    return scalars.isEmpty() ? 0 : scalars.first();
}

// The first scalar decides, so marks on a base do not change its class. An apostrophe is
// punctuation: "don't" becomes the tokens "don" and "t".
bool isTokenBreak(const QString& character) {
    const char32_t u = firstScalar(character);
    return QChar::isSpace(u) || isPunctuationScalar(u);
}

// Whitespace, line breaks and punctuation off both ends, scalar by scalar.
QString trimTermEnds(const QString& text) {
    // Works on scalars, not UTF-16 units, so a surrogate pair at either end is kept or dropped
    // whole.
    const QList<uint> scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    const auto trimmed = [](uint u) { return QChar::isSpace(u) || isPunctuationScalar(u); };
    while (begin < end && trimmed(scalars[begin])) ++begin;
    while (end > begin && trimmed(scalars[end - 1])) --end;
    const QList<uint> kept = scalars.mid(begin, end - begin);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

// Symbols such as "+" are not punctuation and survive trimTermEnds; this turns away a span made of
// nothing else.
bool hasTermContent(const QString& text) {
    for (const char32_t u : text.toUcs4()) {
        if (isAlphanumericScalar(u) || isHanScalar(u)) return true;
    }
    return false;
}

bool allHan(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QString& c : CorrectionAnalyzer::characters(text)) {
        if (!CorrectionAnalyzer::isHan(c)) return false;
    }
    return true;
}

// The backward walk collects tokens last first: "York", "New" comes out as "New York".
QString joined(const QStringList& reversedTokens) {
    QStringList inOrder(reversedTokens.rbegin(), reversedTokens.rend());
    return inOrder.join(CorrectionAnalyzer::joiner(inOrder));
}

// The text after the first occurrence of `needle` (canonically equivalent characters match),
// leading whitespace dropped; absent when it does not occur.
// The composed form of a text; the same texts come again for every pair of one analysis.
QString composed(const QString& text) {
    // One entry per thread, replaced when another text arrives, so analyses on different threads
    // share nothing and need no lock.
    thread_local QString source;
    thread_local QString result;
    if (source.isNull() || text != source) {
        source = text;
        result = text.normalized(QString::NormalizationForm_C);
    }
    return result;
}

// The first two characters after the first occurrence of `needle` (canonically equivalent
// characters match), leading whitespace dropped; absent when it does not occur.
std::optional<QStringList> charactersAfter(const QString& text, const QString& needle) {
    const QString haystack = composed(text);
    const QString key = needle.normalized(QString::NormalizationForm_C);
    const qsizetype at = haystack.indexOf(key);
    if (at < 0) return std::nullopt;
    // `at` is an offset in the composed text, so the step past the match uses the composed key's
    // length; the needle's own may be longer when its marks are separate.
    qsizetype from = at + key.size();
    while (from < haystack.size() && haystack.at(from).isSpace()) ++from;
    // Two characters lie within this window unless they carry dozens of marks.
    return CorrectionAnalyzer::characters(haystack.mid(from, 64)).mid(0, 2);
}

}  // namespace

// The pieces joined again give the text back. For "e", a combining accent and "x" the boundaries
// fall at 2 and 3, which makes two characters; an empty text gives an empty list.
QStringList CorrectionAnalyzer::characters(const QString& text) {
    QStringList list;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) list.append(text.mid(start, end - start));
        start = end;
    }
    return list;
}

bool CorrectionAnalyzer::isHan(const QString& character) {
    for (const char32_t u : character.toUcs4()) {
        if (isHanScalar(u)) return true;
    }
    return false;
}

// Letters of any script pass, Han included, so the walk termCandidates makes from a changed
// character outside Han also takes in Han neighbours.
bool CorrectionAnalyzer::isLatinTermCharacter(const QString& character) {
    static const QString extra = QStringLiteral("_-.@/");
    const QList<uint> scalars = character.toUcs4();
    // Without this the loop below would accept an empty string, having found nothing to reject.
    if (scalars.isEmpty()) return false;
    for (const char32_t u : scalars) {
        if (isAlphanumericScalar(u)) continue;
        // The range test comes first because a QChar holds only 16 bits and cannot represent a
        // larger scalar.
        if (u < 0x80 && extra.contains(QChar(u))) continue;
        return false;
    }
    return true;
}

// "用 Qt6 写" gives "用", "Qt6" and "写"; without the spaces the result is the same, as a Han
// character ends the word before it.
QStringList CorrectionAnalyzer::tokenize(const QString& text) {
    QStringList tokens;
    QString current;
    const auto flush = [&] {
        if (!current.isEmpty()) tokens.append(current);
        current.clear();
    };
    for (const QString& c : characters(text)) {
        if (isTokenBreak(c)) {
            flush();
        } else if (matchesHanScript(c)) {
            flush();
            tokens.append(c);
        } else {
            current += c;
        }
    }
    // The last word has no break behind it to end it.
    flush();
    return tokens;
}

// One Han token is enough to drop the spaces between all of them: "用" and "Qt" join as "用Qt".
QString CorrectionAnalyzer::joiner(const QStringList& tokens) {
    if (tokens.size() < 2) return {};
    for (const QString& t : tokens) {
        if (matchesHanScript(t)) return {};
    }
    return QStringLiteral(" ");
}

// Each run of changed tokens between two matches becomes one pair. For "open coder today" against
// "open Codex today" the walk passes "today", collects "coder" and "Codex", and closes the pair on
// reaching "open".
QList<CorrectionAliasPair> CorrectionAnalyzer::aliasPairs(const QString& original,
                                                          const QString& corrected) {
    const QStringList a = tokenize(original);
    const QStringList b = tokenize(corrected);
    if (a.isEmpty() || b.isEmpty()) return {};
    SymbolIds ids;
    const QList<int> ia = ids.of(a);
    const QList<int> ib = ids.of(b);
    const Matrix d(ia, ib);

    QList<CorrectionAliasPair> lastFirst;
    QStringList wrong;
    QStringList right;
    const auto flushSegment = [&] {
        // A run with one side empty is a pure insertion or deletion: it has no counterpart to
        // learn from and is dropped.
        if (!wrong.isEmpty() && !right.isEmpty()) lastFirst.append({joined(wrong), joined(right)});
        wrong.clear();
        right.clear();
    };
    qsizetype i = a.size();
    qsizetype j = b.size();
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && ia[i - 1] == ib[j - 1] && d(i, j) == d(i - 1, j - 1)) {
            flushSegment();
            --i;
            --j;
        } else if (i > 0 && j > 0 && d(i, j) == d(i - 1, j - 1) + 1) {
            // Tried before deletion and insertion, so on equal cost tokens are paired one to one.
            wrong.append(a[i - 1]);
            right.append(b[j - 1]);
            --i;
            --j;
        } else if (i > 0 && d(i, j) == d(i - 1, j) + 1) {
            // A deletion joins the open run. For "code ex" against "Codex", "ex" is first paired
            // with "Codex", then "code" is added here, which gives "code ex" to "Codex".
            wrong.append(a[i - 1]);
            --i;
        } else {
            // Needs no test of its own: when the other three cases fail, the cell can only have
            // come from its left neighbour, so j is above 0.
            right.append(b[j - 1]);
            --j;
        }
    }
    flushSegment();

    QList<CorrectionAliasPair> result;
    for (auto it = lastFirst.crbegin(); it != lastFirst.crend(); ++it) {
        // Eligibility is judged on the lengthened pair, so a pair too slight alone may pass with
        // its context.
        const CorrectionAliasPair expanded = expandSharedHanContext(*it, original, corrected);
        if (AliasStore::isEligible(expanded.wrong, expanded.right)) result.append(expanded);
    }
    return result;
}

// Gives a short Han pair the two characters that follow it in both texts. "在见面吧" corrected to
// "再见面吧" yields the pair "在" and "再", which becomes "在见面" and "再见面".
CorrectionAliasPair CorrectionAnalyzer::expandSharedHanContext(const CorrectionAliasPair& pair,
                                                               const QString& original,
                                                               const QString& corrected) {
    const QStringList wrong = characters(pair.wrong);
    const QStringList right = characters(pair.right);
    if (!allHan(pair.wrong) || !allHan(pair.right) || wrong.size() > 2 || right.size() > 2) {
        return pair;
    }
    const std::optional<QStringList> afterWrong = charactersAfter(original, pair.wrong);
    const std::optional<QStringList> afterRight = charactersAfter(corrected, pair.right);
    // A pair's text need not occur in its source: tokenize drops punctuation, so "张、三" is joined
    // as "张三".
    if (!afterWrong || !afterRight) return pair;
    QString shared;
    qsizetype taken = 0;
    for (qsizetype k = 0; k < 2 && k < afterWrong->size() && k < afterRight->size(); ++k) {
        const QString& c = (*afterWrong)[k];
        if (c != (*afterRight)[k] || !isHan(c)) break;
        shared += c;
        ++taken;
    }
    // Both characters or none: a single shared one leaves the pair as it was.
    if (taken != 2) return pair;
    return {pair.wrong + shared, pair.right + shared};
}

QStringList CorrectionAnalyzer::termCandidates(const QStringList& target,
                                               const QList<qsizetype>& changedOffsets) {
    if (target.isEmpty()) return {};
    QList<qsizetype> positions = changedOffsets;
    // analyze collects offsets from the end backwards; sorting puts the candidates in text order.
    std::sort(positions.begin(), positions.end());
    const QSet<qsizetype> changed(positions.cbegin(), positions.cend());
    const qsizetype n = target.size();
    QStringList candidates;
    QSet<QString> accepted;
    for (const qsizetype p : positions) {
        if (p < 0 || p >= n) continue;
        qsizetype start = p;
        qsizetype end = p;  // inclusive
        // Han text has no spaces to show where a word ends, so only changed neighbours join.
        // Elsewhere the whole run joins: in "use Codex now" with only the "x" changed, offset 8
        // grows to 4 through 8.
        if (isHan(target[p])) {
            while (start > 0 && changed.contains(start - 1) && isHan(target[start - 1])) --start;
            while (end + 1 < n && changed.contains(end + 1) && isHan(target[end + 1])) ++end;
        } else {
            while (start > 0 && isLatinTermCharacter(target[start - 1])) --start;
            while (end + 1 < n && isLatinTermCharacter(target[end + 1])) ++end;
        }
        // The run may end in a character such as "." or "-", which belongs to a term only in its
        // middle: "v2." becomes "v2".
        const QString span = trimTermEnds(target.mid(start, end - start + 1).join(QString()));
        const QStringList spanCharacters = characters(span);
        const bool han = std::any_of(spanCharacters.cbegin(), spanCharacters.cend(),
                                     [](const QString& c) { return isHan(c); });
        // A single Han character puts the whole span under the shorter limit.
        const qsizetype limit = han ? 6 : 64;
        const qsizetype length = spanCharacters.size();
        // Several changed characters in one word each lead to the same span; `accepted` lets it
        // through once.
        if (length < 2 || length > limit || !hasTermContent(span) || accepted.contains(span)) {
            continue;
        }
        accepted.insert(span);
        candidates.append(span);
    }
    return candidates;
}

// A Han candidate that only begins a longer Han alias target gives way to it: "再见" is dropped when
// a pair has "再见面", which is appended below.
QStringList CorrectionAnalyzer::preferredTermCandidates(const QStringList& candidates,
                                                        const QList<CorrectionAliasPair>& aliases) {
    QStringList rights;
    for (const CorrectionAliasPair& pair : aliases) rights.append(pair.right);
    QStringList result;
    for (const QString& c : candidates) {
        const bool givesWay =
            allHan(c) && std::any_of(rights.cbegin(), rights.cend(), [&c](const QString& r) {
                // An equal target must not displace the candidate, or it would lose its place and
                // return at the end of the list.
                return r != c && r.startsWith(c) && allHan(r);
            });
        if (!givesWay) result.append(c);
    }
    for (const QString& r : rights) {
        if (!result.contains(r)) result.append(r);
    }
    return result;
}

CorrectionAnalysis CorrectionAnalyzer::analyze(const QString& original, const QString& corrected) {
    const QStringList a = characters(original);
    const QStringList b = characters(corrected);
    SymbolIds ids;
    const QList<int> ia = ids.of(a);
    const QList<int> ib = ids.of(b);
    CorrectionAnalysis analysis;
    if (a.size() > kExactLength || b.size() > kExactLength) {
        analysis.editDistance = EditDistance::between(ia, ib);
        analysis.exact = false;
        return analysis;
    }
    // At the bound this is 2501 × 2501 cells of two bytes, about 12.5 MB, which is why longer
    // texts return above.
    const Matrix d(ia, ib);
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    analysis.editDistance = d(n, m);

    // Offsets into the corrected text, in descending order.
    QList<qsizetype> changed;
    qsizetype i = n;
    qsizetype j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && ia[i - 1] == ib[j - 1] && d(i, j) == d(i - 1, j - 1)) {
            --i;
            --j;
        } else if (i > 0 && j > 0 && d(i, j) == d(i - 1, j - 1) + 1) {
            changed.append(j - 1);
            --i;
            --j;
        } else if (j > 0 && d(i, j) == d(i, j - 1) + 1) {
            changed.append(j - 1);
            --j;
        } else {
            // A deleted character has no place in the corrected text, so it leaves no offset.
            --i;
        }
    }
    analysis.aliasPairs = aliasPairs(original, corrected);
    analysis.suggestedTerms =
        preferredTermCandidates(termCandidates(b, changed), analysis.aliasPairs);
    return analysis;
}

}  // namespace orvel
