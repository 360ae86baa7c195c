#include "SttKeytermPolicy.h"

#include <QSet>

#include "support/Graphemes.h"

namespace orvel {

QStringList SttKeytermPolicy::verification(const QStringList& terms) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& term : terms) {
        const QString trimmed = term.trimmed();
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

}  // namespace orvel
