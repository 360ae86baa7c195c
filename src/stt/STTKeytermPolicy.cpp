#include "STTKeytermPolicy.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace orvel {
namespace {

// The first `limit` user-perceived characters, so a cut never splits an emoji or a letter from
// its accents.
QString firstCharacters(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int taken = 0; taken < limit; ++taken) {
        if (finder.toNextBoundary() == -1) return text;
    }
    return text.left(finder.position());
}

}  // namespace

QStringList STTKeytermPolicy::verification(const QStringList& terms) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& term : terms) {
        const QString trimmed = term.trimmed();
        if (trimmed.isEmpty()) continue;
        // Duplicates are judged on the whole term, before the cut.
        const QString key = trimmed.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.append(firstCharacters(trimmed, maxCharacters));
        if (result.size() == maxTerms) break;
    }
    return result;
}

}  // namespace orvel
