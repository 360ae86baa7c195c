/*
 * Parses an imported word list into entries and words the summary shown after an import. Parsing
 * splits the text into lines, then each line into trimmed fields, and the number of fields left
 * decides the kind of entry.
 */
#include "WordList.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvel {

namespace {

QString trimBlanks(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.sliced(start, end - start).toString();
}

}  // namespace

QList<WordList::Entry> WordList::parse(const QString& text, QList<int>* lines) {
    static const QRegularExpression lineBreak(
        QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    static const QRegularExpression separator(QStringLiteral("[\\t,]"));
    QList<Entry> entries;
    qsizetype start = 0;  // of the piece in the text
    int number = 0;       // of the line in the file
    for (const QString& raw : text.split(lineBreak)) {
        // "\r\n" ends one line: the empty piece between its two characters is none.
        const bool crlfMiddle = raw.isEmpty() && start >= 1 && start < text.size() &&
                                text[start - 1] == u'\r' && text[start] == u'\n';
        if (!crlfMiddle) ++number;
        // The one added is the separator, which is always a single character.
        start += raw.size() + 1;
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        QStringList fields;
        for (const QString& piece : line.split(separator)) {
            const QString field = trimBlanks(piece);
            // Empty fields are dropped before counting: "a,,b,c" becomes an alias from "a" to "b",
            // and "c" is ignored.
            if (!field.isEmpty()) fields << field;
        }
        if (fields.size() >= 2) {
            entries.append({Entry::Kind::alias, fields[0], fields[1]});
        } else if (fields.size() == 1) {
            entries.append({Entry::Kind::word, fields[0], {}});
        } else {
            // A line such as "," lands here.
            entries.append({Entry::Kind::empty, {}, {}});
        }
        // Appended once per entry, so both lists share their indexes.
        if (lines) lines->append(number);
    }
    return entries;
}

QString WordList::report(const Counts& counts, bool asIronclad) {
    QString text =
        QStringLiteral("导入完成:%1 个词、%2 组别名").arg(counts.words).arg(counts.aliases);
    if (counts.skipped >= 1) text += QStringLiteral("、跳过 %1 行").arg(counts.skipped);
    if (asIronclad) text += QStringLiteral("(已设为铁律)");
    return text;
}

}  // namespace orvel
