#include "KeywordExtractor.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <utility>

#include "platform/NameTagger.h"
#include "support/CodePoints.h"
#include "support/Graphemes.h"

namespace orvel {
namespace {

constexpr double kHeadingWeight = 4;
constexpr double kQuotedWeight = 3;
constexpr double kLatinWeight = 1.2;
constexpr double kNameWeight = 5;
constexpr int kLongestSingleHanRun = 6;

// (*ANY): a line ends at any line break, as in the editors the documents come from.
const QRegularExpression& headingPattern() {
    static const QRegularExpression re(QStringLiteral("(*ANY)(?m)^#{1,6}\\s+(.+)$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Any opening mark, 2 to 40 characters that close nothing, any closing mark.
const QRegularExpression& quotedPattern() {
    static const QRegularExpression re(
        QStringLiteral("[「『《【“\"'`]([^」』》】”\"'`]{2,40})[」』》】”\"'`]"));
    return re;
}

const QSet<QString>& stopwords() {
    static const QSet<QString> set = [] {
        const char* const words[] = {
            "the",  "and",   "for",   "with",  "this",   "that",  "from", "your", "you",  "are",
            "was",  "were",  "have",  "has",   "had",    "not",   "but",  "or",   "into", "onto",
            "over", "under", "about", "after", "before", "than",  "then", "when", "what", "which",
            "will", "can",   "just",  "also",  "true",   "false", "null", "none", "http", "https",
            "www",  "com",   "json",  "html",  "text",   "name",  "type", "file", "path", "data",
            "我们", "你们",  "他们",  "自己",  "可以",   "一个",  "这个", "那个", "没有", "不是",
            "因为", "所以",  "如果",  "还是",  "以及",   "进行",  "使用", "需要", "通过", "什么",
            "怎么", "这样",  "那样",  "然后",  "但是",   "而且",  "或者", "只是", "已经", "可能",
            "应该", "时候",  "这里",  "那里",  "一些",   "这些",  "那些", "就是", "还要", "不会",
            "不要", "不能",  "为了",  "于是",  "其中",   "另外",  "目前", "现在", "之后", "之前",
            "以上", "以下",  "等等",  "比如"};
        QSet<QString> s;
        for (const char* w : words) s.insert(QString::fromUtf8(w));
        return s;
    }();
    return set;
}

// Han characters that the Unicode database gives a numeric value (primary, accounting and
// the common other numerals); the general categories alone miss them.
bool isHanNumeral(char32_t c) {
    static const QSet<char32_t> set = [] {
        QSet<char32_t> s;
        for (const char32_t ch : QStringView(u"零一二三四五六七八九十百千万萬亿億兆"
                                             u"壹貳贰參叁肆伍陸陆柒捌玖拾佰仟"
                                             u"两兩廿卅卌")
                                     .toUcs4()) {
            s.insert(ch);
        }
        return s;
    }();
    return set.contains(c);
}

// Calls `visit` with each code point until it returns true. Walks the text in place: the
// extractor runs this for every candidate.
template <typename Visit>
bool anyCodePoint(QStringView text, Visit visit) {
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, width] = CodePoints::at(text, i);
        if (visit(c)) return true;
        i += width;
    }
    return false;
}

// Printable ASCII and the common Han ideographs are one character each, which spares the
// boundary finder for nearly every candidate.
qsizetype characterCount(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 0x20 && u < 0x7F) || (u >= 0x4E00 && u <= 0x9FFF)))
            return Graphemes::count(text);
    }
    return text.size();
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(char16_t c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// Latin identifiers: an ASCII letter that no letter or digit precedes, a letter or digit, then
// up to 47 letters, digits, "_" or "-"; the search goes on after each one found.
template <typename Found>
void forEachIdentifier(QStringView text, Found found) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i + 1 < n) {
        const char16_t c = text[i].unicode();
        if (!isAsciiLetter(c) || (i > 0 && isAsciiLetterOrDigit(text[i - 1].unicode())) ||
            !isAsciiLetterOrDigit(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        const qsizetype limit = std::min(n, i + 49);
        qsizetype end = i + 2;
        while (end < limit) {
            const char16_t d = text[end].unicode();
            if (!isAsciiLetterOrDigit(d) && d != u'_' && d != u'-') break;
            ++end;
        }
        found(text.mid(i, end - i));
        i = end;
    }
}

// Asked of every character of every document: ASCII, most of them, spares the lookup.
bool isHan(char32_t c) {
    return c >= 0x80 && QChar::script(c) == QChar::Script_Han;
}

// Runs of 2 to 12 Han characters: a longer run gives runs of 12 from its start, and a rest of
// 2 or more.
template <typename Found>
void forEachHanRun(QStringView text, Found found) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const auto [first, width] = CodePoints::at(text, i);
        if (!isHan(first)) {
            i += width;
            continue;
        }
        const qsizetype start = i;
        int points = 0;
        while (i < n && points < 12) {
            const auto [c, w] = CodePoints::at(text, i);
            if (!isHan(c)) break;
            ++points;
            i += w;
        }
        if (points >= 2) found(text.mid(start, i - start));
    }
}

bool hasNumericValue(char32_t c) {
    return QChar::isNumber(c) || isHanNumeral(c);
}

bool isSpaceOrPunctuation(char32_t c) {
    return QChar::isSpace(c) || QChar::isPunct(c);
}

bool isPlainEnd(QChar c) {
    return !c.isSurrogate() && !isSpaceOrPunctuation(c.unicode());
}

// Trims white space, line breaks and punctuation at both ends, by code point.
QString trimmedForAdding(const QString& term) {
    if (term.isEmpty() || (isPlainEnd(term.front()) && isPlainEnd(term.back()))) return term;
    const QList<uint> points = term.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && isSpaceOrPunctuation(points[first])) ++first;
    while (last > first && isSpaceOrPunctuation(points[last - 1])) --last;
    if (first == 0 && last == points.size()) return term;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + first,
                             last - first);
}

}  // namespace

bool KeywordExtractor::isUseful(const QString& term) {
    const QString trimmed = term.trimmed();
    const qsizetype length = characterCount(trimmed);
    if (length < 2 || length > 50) return false;
    if (stopwords().contains(trimmed.toLower())) return false;
    const bool hasNonNumeric =
        anyCodePoint(trimmed, [](char32_t c) { return !hasNumericValue(c); });
    return hasNonNumeric && !trimmed.contains(QLatin1String("://"));
}

QHash<QString, double> KeywordExtractor::extract(const QString& text, const NameTagger& tagger) {
    QHash<QString, double> scores;
    if (text.isEmpty()) return scores;
    const auto add = [&scores](const QString& candidate, double weight) {
        const QString term = trimmedForAdding(candidate);
        if (isUseful(term)) scores[term] += weight;
    };

    for (auto it = headingPattern().globalMatch(text); it.hasNext();) {
        add(it.next().captured(1), kHeadingWeight);
    }
    for (auto it = quotedPattern().globalMatch(text); it.hasNext();) {
        add(it.next().captured(1), kQuotedWeight);
    }
    // Repeats are counted on views of the text first, so that each distinct candidate is
    // copied and checked once; adding its weight once per repeat keeps the sums exact.
    const auto addRepeats = [&scores](const QString& candidate, double weight, int repeats) {
        const QString term = trimmedForAdding(candidate);
        if (!isUseful(term)) return;
        double& score = scores[term];
        for (int k = 0; k < repeats; ++k) score += weight;
    };
    QHash<QStringView, int> identifiers;
    forEachIdentifier(text, [&identifiers](QStringView found) { ++identifiers[found]; });
    for (auto it = identifiers.cbegin(); it != identifiers.cend(); ++it)
        addRepeats(it.key().toString(), kLatinWeight, it.value());

    // A Han run weighs as often as it occurs; a long run seen only once is too likely a
    // whole phrase to be a term.
    QHash<QStringView, int> runs;
    forEachHanRun(text, [&runs](QStringView found) { ++runs[found]; });
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        const QString run = it.key().toString();
        if (it.value() > 1 || characterCount(run) <= kLongestSingleHanRun) add(run, it.value());
    }

    QHash<QStringView, int> names;
    for (const QStringView name : tagger.names(text)) ++names[name];
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        addRepeats(it.key().toString(), kNameWeight, it.value());
    return scores;
}

}  // namespace orvel
