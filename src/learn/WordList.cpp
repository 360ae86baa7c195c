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

QList<WordList::Entry> WordList::parse(const QString& text) {
    static const QRegularExpression lineBreak(
        QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    static const QRegularExpression separator(QStringLiteral("[\\t,]"));
    QList<Entry> entries;
    for (const QString& raw : text.split(lineBreak)) {
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        QStringList fields;
        for (const QString& piece : line.split(separator)) {
            const QString field = trimBlanks(piece);
            if (!field.isEmpty()) fields << field;
        }
        if (fields.size() >= 2) {
            entries.append({Entry::Kind::alias, fields[0], fields[1]});
        } else if (fields.size() == 1) {
            entries.append({Entry::Kind::word, fields[0], {}});
        } else {
            entries.append({Entry::Kind::empty, {}, {}});
        }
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
