#include "RuleNameTagger.h"

#include <QSet>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <optional>
#include <utility>

#include "support/CodePoints.h"

namespace orvel {
namespace {

// A word's place in the text; the words themselves stay in the text, so that finding the names
// of a document copies no word out of it.
struct Word {
    qsizetype start = 0;
    qsizetype end = 0;
};

bool hasLetterOrNumber(QStringView piece) {
    for (qsizetype i = 0; i < piece.size();) {
        const auto [c, width] = CodePoints::at(piece, i);
        if (QChar::isLetterOrNumber(c)) return true;
        i += width;
    }
    return false;
}

// The word-break classes of the characters the plain segmentation below knows.
enum class Break : quint8 { other, cr, lf, letter, numeric, extendNumLet, midNumLet, midNum };

// Which class a character has; nothing for one the plain segmentation leaves to the boundary
// finder.
std::optional<Break> plainBreakClass(char16_t c) {
    if (c >= u'a' && c <= u'z') return Break::letter;
    if (c >= u'A' && c <= u'Z') return Break::letter;
    if (c >= u'0' && c <= u'9') return Break::numeric;
    switch (c) {
        case u'\r':
            return Break::cr;
        case u'\n':
            return Break::lf;
        case u'_':
            return Break::extendNumLet;
        case u'\'':
            return Break::midNumLet;
        case u'.':  // joins digits only, as the boundary finder has it
        case u',':
        case u';':
        case u'\uFF0C':
            return Break::midNum;
        case u':':  // joins nothing, as the boundary finder has it
        case u'\t':
        case u'\u3001':
        case u'\u3002':
        case u'\uFF01':
        case u'\uFF1F':
            return Break::other;
        default:
            break;
    }
    if ((c >= 0x20 && c < 0x7F) || (c >= 0x4E00 && c <= 0x9FFF)) return Break::other;
    return std::nullopt;
}

// The word-boundary rules for text of letters, digits, ASCII punctuation and Han ideographs
// only, where no mark, format character or other script takes part: what the boundary finder
// gives for such text, without its cost for every character of every document.
QList<Word> plainWords(QStringView text, const QList<Break>& classes) {
    const qsizetype n = classes.size();
    const auto at = [&](qsizetype i) { return i >= 0 && i < n ? classes[i] : Break::other; };
    const auto isMidNumQ = [](Break b) { return b == Break::midNum || b == Break::midNumLet; };
    const auto isWordy = [](Break b) {
        return b == Break::letter || b == Break::numeric || b == Break::extendNumLet;
    };
    // Whether a boundary falls between i - 1 and i.
    const auto breaksBefore = [&](qsizetype i) {
        const Break before = at(i - 1);
        const Break after = at(i);
        if (before == Break::cr && after == Break::lf) return false;
        if (before == Break::cr || before == Break::lf || after == Break::cr || after == Break::lf)
            return true;
        if (isWordy(before) && isWordy(after)) return false;  // letters, digits and "_"
        if (before == Break::letter && after == Break::midNumLet && at(i + 1) == Break::letter)
            return false;
        if (before == Break::midNumLet && after == Break::letter && at(i - 2) == Break::letter)
            return false;
        if (before == Break::numeric && isMidNumQ(after) && at(i + 1) == Break::numeric)
            return false;
        if (isMidNumQ(before) && after == Break::numeric && at(i - 2) == Break::numeric)
            return false;
        return true;
    };
    QList<Word> result;
    result.reserve(n / 4 + 1);
    qsizetype start = 0;
    for (qsizetype i = 1; i <= n; ++i) {
        if (i < n && !breaksBefore(i)) continue;
        if (hasLetterOrNumber(text.mid(start, i - start))) result.append({start, i});
        start = i;
    }
    return result;
}

QList<Word> words(const QString& text) {
    QList<Break> classes;
    classes.reserve(text.size());
    for (const QChar c : text) {
        const std::optional<Break> b = plainBreakClass(c.unicode());
        if (!b) {
            classes.clear();
            break;
        }
        classes.append(*b);
    }
    if (classes.size() == text.size()) return plainWords(text, classes);

    QList<Word> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (hasLetterOrNumber(QStringView(text).mid(start, end - start)))
            result.append({start, end});
        start = end;
    }
    return result;
}

bool isCapitalised(QStringView word) {
    if (word.isEmpty()) return false;
    const auto [first, firstWidth] = CodePoints::at(word, 0);
    if (!QChar::isUpper(first) || firstWidth == word.size()) return false;
    bool hasLower = false;
    for (qsizetype i = 0; i < word.size();) {
        const auto [c, width] = CodePoints::at(word, i);
        i += width;
        if (!QChar::isLetter(c)) continue;
        if (c >= 0x80 && QChar::script(c) != QChar::Script_Latin) return false;  // ASCII is Latin
        if (QChar::isLower(c)) hasLower = true;
    }
    return hasLower;
}

const QSet<QStringView>& titles() {
    static const QSet<QStringView> set = {u"Mr", u"Mrs",  u"Ms",  u"Miss",
                                          u"Dr", u"Prof", u"Sir", u"Madam"};
    return set;
}

// Organisation words that belong to the name itself.
const QSet<QStringView>& organisationWords() {
    static const QSet<QStringView> set = {
        u"University", u"Institute",   u"Foundation", u"Bank",         u"Group",   u"Labs",
        u"Company",    u"Corporation", u"College",    u"Technologies", u"Systems", u"Airlines"};
    return set;
}

// Legal forms: they mark the words before them as an organisation but are no name.
const QSet<QStringView>& legalForms() {
    static const QSet<QStringView> set = {u"Inc",  u"Corp", u"Ltd", u"LLC",
                                          u"GmbH", u"Co",   u"AG",  u"PLC"};
    return set;
}

const QSet<QStringView>& placeWords() {
    static const QSet<QStringView> set = {u"in",    u"at",      u"from",     u"to",  u"near",
                                          u"visit", u"visited", u"visiting", u"via", u"across"};
    return set;
}

// Capitalised words that are not names on their own.
const QSet<QStringView>& notNames() {
    static const QSet<QStringView> set = {
        u"I",        u"The",      u"A",       u"An",        u"This",      u"That",     u"These",
        u"Those",    u"It",       u"He",      u"She",       u"We",        u"They",     u"You",
        u"My",       u"Our",      u"His",     u"Her",       u"Their",     u"Its",      u"Your",
        u"In",       u"At",       u"On",      u"From",      u"To",        u"For",      u"And",
        u"But",      u"Or",       u"If",      u"When",      u"After",     u"Before",   u"Yesterday",
        u"Today",    u"Tomorrow", u"Monday",  u"Tuesday",   u"Wednesday", u"Thursday", u"Friday",
        u"Saturday", u"Sunday",   u"January", u"February",  u"March",     u"April",    u"May",
        u"June",     u"July",     u"August",  u"September", u"October",   u"November", u"December"};
    return set;
}

bool isNameWord(QStringView word) {
    return isCapitalised(word) && !notNames().contains(word) && !titles().contains(word) &&
           !legalForms().contains(word);
}

bool onlySpaces(QStringView gap) {
    for (const QChar c : gap) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || !c.isSpace()) return false;
    }
    return true;
}

bool endsSentence(QStringView gap) {
    for (const QChar c : gap) {
        if (QStringView(u".!?。！？\n\r").contains(c)) return true;
    }
    return false;
}

// Calls `found` with the first and past-the-last word of each name, in order, and its tag.
template <typename Found>
void forEachName(const QString& text, const QList<Word>& list, Found found) {
    const auto word = [&](qsizetype i) {
        return QStringView(text).mid(list[i].start, list[i].end - list[i].start);
    };
    const auto gapBefore = [&](qsizetype i) {
        const qsizetype from = i == 0 ? 0 : list[i - 1].end;
        return QStringView(text).mid(from, list[i].start - from);
    };

    qsizetype i = 0;
    while (i < list.size()) {
        if (!isNameWord(word(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        qsizetype end = i + 1;
        while (end < list.size() && onlySpaces(gapBefore(end)) && isNameWord(word(end))) ++end;
        i = end;

        std::optional<QStringView> previous;
        bool opensSentence = start == 0;
        if (start > 0) {
            const QStringView gap = gapBefore(start);
            previous = word(start - 1);
            // "Dr. Chen": the full stop after a title does not end the sentence.
            const bool afterTitle = titles().contains(*previous) && !gap.contains(u'\n');
            if (endsSentence(gap) && !afterTitle) {
                opensSentence = true;
                previous.reset();
            }
        }
        const bool legalFormFollows =
            end < list.size() && legalForms().contains(word(end)) && !endsSentence(gapBefore(end));

        NameTagger::Tag tag = NameTagger::Tag::personalName;
        if (organisationWords().contains(word(end - 1)) || legalFormFollows) {
            tag = NameTagger::Tag::organizationName;
        } else if (previous && titles().contains(*previous)) {
            tag = NameTagger::Tag::personalName;
        } else if (opensSentence && end - start == 1) {
            continue;  // a lone capitalised opener is as likely an ordinary word
        } else if (previous && placeWords().contains(previous->toString().toLower())) {
            tag = NameTagger::Tag::placeName;
        }
        found(start, end, tag);
    }
}

}  // namespace

QList<NameTagger::Token> RuleNameTagger::tag(const QString& text) const {
    const QList<Word> list = words(text);
    QList<Token> tokens;
    tokens.reserve(list.size());
    for (const Word& w : list) tokens.append({text.mid(w.start, w.end - w.start), Tag::other});
    forEachName(text, list, [&tokens](qsizetype start, qsizetype end, Tag tag) {
        for (qsizetype k = start; k < end; ++k) tokens[k].tag = tag;
    });
    return tokens;
}

QList<QStringView> RuleNameTagger::names(const QString& text) const {
    const QList<Word> list = words(text);
    QList<QStringView> found;
    forEachName(text, list, [&](qsizetype start, qsizetype end, Tag) {
        for (qsizetype k = start; k < end; ++k)
            found.append(QStringView(text).mid(list[k].start, list[k].end - list[k].start));
    });
    return found;
}

}  // namespace orvel
