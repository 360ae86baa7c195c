#include "SttKeytermPolicy.h"

#include <QSet>

#include "support/Graphemes.h"

namespace orvel {

namespace {

// Control characters (line breaks and tabs too) become one space each run: the backend refuses
// a term that holds any, and that would fail the whole upload.
QString withoutControls(const QString& term) {
    QString out;
    out.reserve(term.size());
    bool inRun = false;
    for (const QChar c : term) {
        if (c.category() == QChar::Other_Control) {
            if (!inRun) out.append(u' ');
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    return out;
}

}  // namespace

QStringList SttKeytermPolicy::verification(const QStringList& terms) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& term : terms) {
        const QString trimmed = withoutControls(term).trimmed();
        if (trimmed.isEmpty()) continue;
        // Duplicates are judged on the whole term, before the cut.
        const QString key = trimmed.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.append(Graphemes::prefix(trimmed, maxCharacters));
        if (result.size() == maxTerms) break;
    }
    return result;
}

QStringList SttKeytermPolicy::uploadTerms(const QStringList& verificationTerms) {
    QStringList result;
    for (const QString& term : verificationTerms) {
        const QString cut = Graphemes::prefix(term, uploadCharacters);
        if (!cut.isEmpty()) result.append(cut);
    }
    return result;
}

}  // namespace orvel
