#include "GraphemePrefix.h"

#include <QTextBoundaryFinder>

namespace orvel::GraphemePrefix {

QString first(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count) return text.left(finder.position());
    }
    return text;
}

}  // namespace orvel::GraphemePrefix
