/*
 * Turns the text of a suggestion file into rows, judges each row, and formats the answers as a
 * tab-separated receipt. Parsing cuts the text at line breaks, splits each line into columns and
 * trims and shortens them by position. Screening gives a first verdict from the row and the known
 * terms alone; a verdict of the alias store is translated into the same enum, so that both kinds
 * reach the receipt through one set of strings. Nothing here keeps state between calls.
 */
#include "InboxDrop.h"

#include <array>

#include "support/Graphemes.h"

namespace orvel {

namespace {

// The values fromRaw searches; a verdict left out of this list could be written to a receipt but
// not be turned back from its string.
constexpr std::array kAdmits = {InboxDrop::Admit::pending,         InboxDrop::Admit::kept,
                                InboxDrop::Admit::refusedApproved, InboxDrop::Admit::refusedKnown,
                                InboxDrop::Admit::refusedShort,    InboxDrop::Admit::refusedSplit,
                                InboxDrop::Admit::notAlias};

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 ||
           u == 0x2029;
}

// Spaces, tabs and the other space separators, but not line breaks.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString stripBlanks(const QString& s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isBlank(s[from])) ++from;
    while (to > from && isBlank(s[to - 1])) --to;
    return s.mid(from, to - from);
}

// Trims before shortening, so that surrounding white space uses up none of the n.
QString cut(const QString& s, qsizetype n) {
    return Graphemes::prefix(s.trimmed(), n);
}

// A column the line does not have comes back empty, which lets parse read all six positions of a
// short line.
QString column(const QStringList& columns, int i, qsizetype n) {
    return i < columns.size() ? cut(columns[i], n) : QString();
}

// More than one part that is not empty after trimming.
bool splitsInto(const QString& text, const QString& separator) {
    // "A / B" split at " / " has two filled parts and counts as split; "、A" split at "、" has an
    // empty and a filled one and does not.
    int parts = 0;
    for (const QString& part : text.split(separator)) {
        if (!part.trimmed().isEmpty()) ++parts;
    }
    return parts > 1;
}

}  // namespace

QString InboxDrop::Row::origin() const {
    QStringList parts;
    if (!source.isEmpty()) parts << source;
    if (!context.isEmpty()) parts << context;
    return parts.join(QStringLiteral(" · "));
}

QString InboxDrop::Row::example() const {
    if (!before.isEmpty() && !after.isEmpty()) {
        return QStringLiteral("原句：") + before + QStringLiteral(" → 改后：") + after;
    }
    if (!before.isEmpty()) return QStringLiteral("原句：") + before;
    if (!after.isEmpty()) return QStringLiteral("改后：") + after;
    return {};
}

// One tab anywhere makes the line tab-separated, and its commas are then plain text. Without tabs,
// "a,b" gives two columns, but "a,b,c" stays whole as a single column, so a sentence with several
// commas is not torn apart; with no right side, screen then calls it notAlias.
QStringList InboxDrop::columns(const QString& line) {
    QStringList parts;
    if (line.contains(u'\t')) {
        for (const QString& p : line.split(u'\t')) parts << stripBlanks(p);
        return parts;
    }
    for (const QString& p : line.split(u',')) parts << stripBlanks(p);
    if (parts.size() == 2) return parts;
    return {line};
}

QList<InboxDrop::Row> InboxDrop::parse(const QString& text, const QString& fallbackSource) {
    QList<Row> rows;
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a line break is handled
    // too. A "\r\n" pair ends two lines, the second of them empty and skipped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        const QString line = stripBlanks(text.mid(start, i - start));
        start = i + 1;
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList cols = columns(line);
        // Reading cols[0] is fine for any line, since columns returns at least one element. The
        // header is recognised by its first column alone, the English one in any letter case.
        if (cols[0] == QStringLiteral("听成了") || cols[0].toLower() == QLatin1String("wrong")) {
            continue;
        }
        Row row;
        row.wrong = column(cols, 0, 80);
        row.right = column(cols, 1, 80);
        row.source = column(cols, 2, 80);
        if (row.source.isEmpty()) row.source = cut(fallbackSource, 80);
        row.context = column(cols, 3, 80);
        row.before = column(cols, 4, 240);
        row.after = column(cols, 5, 240);
        rows << row;
    }
    return rows;
}

bool InboxDrop::rightIsSplit(const QString& right) {
    return splitsInto(right, QStringLiteral(" / ")) || splitsInto(right, QStringLiteral("、"));
}

// The first matching reason wins, so the order decides what the receipt says: an empty right side
// comes before a split one, then a left side that is itself a known term, and only then the alias
// store's own rule. The left side is lower-cased here because the set holds lower-cased terms.
InboxDrop::Admit InboxDrop::screen(const Row& row, const QSet<QString>& knownTerms) {
    const QString wrong = row.wrong.trimmed();
    const QString right = row.right.trimmed();
    if (right.isEmpty()) return Admit::notAlias;
    if (rightIsSplit(right)) return Admit::refusedSplit;
    if (knownTerms.contains(wrong.toLower())) return Admit::refusedKnown;
    return AliasStore::isEligible(wrong, right) ? Admit::pending : Admit::refusedShort;
}

InboxDrop::Admit InboxDrop::fromSuggestion(AliasStore::Suggestion suggestion) {
    switch (suggestion) {
        case AliasStore::Suggestion::pending:
            return Admit::pending;
        case AliasStore::Suggestion::kept:
            return Admit::kept;
        case AliasStore::Suggestion::refusedApproved:
            return Admit::refusedApproved;
        // Leaves the switch for the return below it, which also gives a value outside the enum a
        // verdict.
        case AliasStore::Suggestion::refusedShort:
            break;
    }
    return Admit::refusedShort;
}

QString InboxDrop::receipt(const QList<ReceiptLine>& lines) {
    QString text = QStringLiteral("听成了\t应该是\t结果\n");
    for (const ReceiptLine& l : lines) {
        text += l.wrong + u'\t' + l.right + u'\t' + l.result + u'\n';
    }
    return text;
}

// fromRaw compares against these strings, so each verdict needs its own; changing one makes
// receipts already written unreadable to it.
QString rawValue(InboxDrop::Admit admit) {
    switch (admit) {
        case InboxDrop::Admit::pending:
            return QStringLiteral("待批准");
        case InboxDrop::Admit::kept:
            return QStringLiteral("已经启用");
        case InboxDrop::Admit::refusedApproved:
            return QStringLiteral("已启用的别名没改");
        case InboxDrop::Admit::refusedKnown:
            return QStringLiteral("左边是自家词");
        case InboxDrop::Admit::refusedShort:
            return QStringLiteral("太短");
        case InboxDrop::Admit::refusedSplit:
            return QStringLiteral("右边不止一个词");
        case InboxDrop::Admit::notAlias:
            return QStringLiteral("不是别名");
    }
    return {};
}

template <>
std::optional<InboxDrop::Admit> fromRaw<InboxDrop::Admit>(const QString& raw) {
    for (InboxDrop::Admit a : kAdmits) {
        if (rawValue(a) == raw) return a;
    }
    return std::nullopt;
}

}  // namespace orvel
