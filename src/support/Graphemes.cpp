/*
 * Counts and cuts text by stepping a boundary finder from the start, one cluster at a time.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace orvel::Graphemes {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (finder.toNextBoundary() != -1) ++clusters;
    return clusters;
}

QString prefix(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype taken = 0; taken < count; ++taken) {
        // No further boundary means the text holds fewer than `count` clusters.
        if (finder.toNextBoundary() == -1) return text;
    }
    return text.left(finder.position());
}

}  // namespace orvel::Graphemes
