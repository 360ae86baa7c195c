#include "RuleNameTagger.h"

#include <QSet>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace orvel {
namespace {

struct Word {
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<Word> words(const QString& text) {
    QList<Word> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString piece = text.mid(start, end - start);
        bool wordLike = false;
        for (const char32_t c : QStringView(piece).toUcs4()) {
            if (QChar::isLetterOrNumber(c)) {
                wordLike = true;
                break;
            }
        }
        if (wordLike) result.append({piece, start, end});
        start = end;
    }
    return result;
}

bool isCapitalised(const QString& word) {
    const QList<uint> points = word.toUcs4();
    if (points.size() < 2 || !QChar::isUpper(points.first())) return false;
    bool hasLower = false;
    for (const uint c : points) {
        if (!QChar::isLetter(c)) continue;
        if (QChar::script(c) != QChar::Script_Latin) return false;
        if (QChar::isLower(c)) hasLower = true;
    }
    return hasLower;
}

const QSet<QString>& titles() {
    static const QSet<QString> set = {"Mr", "Mrs", "Ms", "Miss", "Dr", "Prof", "Sir", "Madam"};
    return set;
}

// Organisation words that belong to the name itself.
const QSet<QString>& organisationWords() {
    static const QSet<QString> set = {"University", "Institute",    "Foundation", "Bank",
                                      "Group",      "Labs",         "Company",    "Corporation",
                                      "College",    "Technologies", "Systems",    "Airlines"};
    return set;
}

// Legal forms: they mark the words before them as an organisation but are no name.
const QSet<QString>& legalForms() {
    static const QSet<QString> set = {"Inc", "Corp", "Ltd", "LLC", "GmbH", "Co", "AG", "PLC"};
    return set;
}

const QSet<QString>& placeWords() {
    static const QSet<QString> set = {"in",    "at",      "from",     "to",  "near",
                                      "visit", "visited", "visiting", "via", "across"};
    return set;
}

// Capitalised words that are not names on their own.
const QSet<QString>& notNames() {
    static const QSet<QString> set = {
        "I",        "The",      "A",       "An",        "This",      "That",     "These",
        "Those",    "It",       "He",      "She",       "We",        "They",     "You",
        "My",       "Our",      "His",     "Her",       "Their",     "Its",      "Your",
        "In",       "At",       "On",      "From",      "To",        "For",      "And",
        "But",      "Or",       "If",      "When",      "After",     "Before",   "Yesterday",
        "Today",    "Tomorrow", "Monday",  "Tuesday",   "Wednesday", "Thursday", "Friday",
        "Saturday", "Sunday",   "January", "February",  "March",     "April",    "May",
        "June",     "July",     "August",  "September", "October",   "November", "December"};
    return set;
}

bool isNameWord(const QString& word) {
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

}  // namespace

QList<NameTagger::Token> RuleNameTagger::tag(const QString& text) const {
    const QList<Word> list = words(text);
    QList<Token> tokens;
    tokens.reserve(list.size());
    for (const Word& w : list) tokens.append({w.text, Tag::other});

    const auto gapBefore = [&](qsizetype i) {
        const qsizetype from = i == 0 ? 0 : list[i - 1].end;
        return QStringView(text).mid(from, list[i].start - from);
    };

    qsizetype i = 0;
    while (i < list.size()) {
        if (!isNameWord(list[i].text)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        qsizetype end = i + 1;
        while (end < list.size() && onlySpaces(gapBefore(end)) && isNameWord(list[end].text)) {
            ++end;
        }
        i = end;

        const QString* previous = nullptr;
        bool opensSentence = start == 0;
        if (start > 0) {
            const QStringView gap = gapBefore(start);
            previous = &list[start - 1].text;
            // "Dr. Chen": the full stop after a title does not end the sentence.
            const bool afterTitle = titles().contains(*previous) && !gap.contains(u'\n');
            if (endsSentence(gap) && !afterTitle) {
                opensSentence = true;
                previous = nullptr;
            }
        }
        const bool legalFormFollows = end < list.size() && legalForms().contains(list[end].text) &&
                                      !endsSentence(gapBefore(end));

        Tag tag = Tag::personalName;
        if (organisationWords().contains(list[end - 1].text) || legalFormFollows) {
            tag = Tag::organizationName;
        } else if (previous && titles().contains(*previous)) {
            tag = Tag::personalName;
        } else if (opensSentence && end - start == 1) {
            continue;  // a lone capitalised opener is as likely an ordinary word
        } else if (previous && placeWords().contains(previous->toLower())) {
            tag = Tag::placeName;
        }
        for (qsizetype k = start; k < end; ++k) tokens[k].tag = tag;
    }
    return tokens;
}

}  // namespace orvel
