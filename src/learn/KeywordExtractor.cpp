#include "KeywordExtractor.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringView>

#include "ScriptPatterns.h"
#include "platform/NameTagger.h"
#include "support/Graphemes.h"

namespace orvel {
namespace {

constexpr double kHeadingWeight = 4;
constexpr double kQuotedWeight = 3;
constexpr double kLatinWeight = 1.2;
constexpr double kNameWeight = 5;
constexpr int kLongestSingleHanRun = 6;

const QRegularExpression& latinPattern() {
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9])[A-Za-z][A-Za-z0-9][A-Za-z0-9_\\-]{0,47}"));
    return re;
}

const QRegularExpression& hanRunPattern() {
    static const QRegularExpression re(ScriptPatterns::property(QStringLiteral("Han")) +
                                       QStringLiteral("{2,12}"));
    return re;
}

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

bool hasNumericValue(char32_t c) {
    return QChar::isNumber(c) || isHanNumeral(c);
}

bool isSpaceOrPunctuation(char32_t c) {
    return QChar::isSpace(c) || QChar::isPunct(c);
}

// Trims white space, line breaks and punctuation at both ends, by code point.
QString trimmedForAdding(const QString& term) {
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
    const qsizetype length = Graphemes::count(trimmed);
    if (length < 2 || length > 50) return false;
    if (stopwords().contains(trimmed.toLower())) return false;
    bool hasNonNumeric = false;
    for (const char32_t c : QStringView(trimmed).toUcs4()) {
        if (!hasNumericValue(c)) {
            hasNonNumeric = true;
            break;
        }
    }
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
    for (auto it = latinPattern().globalMatch(text); it.hasNext();) {
        add(it.next().captured(0), kLatinWeight);
    }

    // A Han run weighs as often as it occurs; a long run seen only once is too likely a
    // whole phrase to be a term.
    QHash<QString, int> runs;
    for (auto it = hanRunPattern().globalMatch(text); it.hasNext();) ++runs[it.next().captured(0)];
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        if (it.value() > 1 || Graphemes::count(it.key()) <= kLongestSingleHanRun) {
            add(it.key(), it.value());
        }
    }

    for (const NameTagger::Token& token : tagger.tag(text)) {
        if (token.tag != NameTagger::Tag::other) add(token.text, kNameWeight);
    }
    return scores;
}

}  // namespace orvel
