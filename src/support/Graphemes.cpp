#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace orvel::Graphemes {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (finder.toNextBoundary() != -1) ++clusters;
    return clusters;
}

}  // namespace orvel::Graphemes
