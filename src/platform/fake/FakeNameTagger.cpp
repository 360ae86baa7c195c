#include "FakeNameTagger.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace orvel {

QList<NameTagger::Token> FakeNameTagger::tag(const QString& text) const {
    ++calls_;
    QList<Token> tokens;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QString piece = text.mid(start, finder.position() - start);
        start = finder.position();
        bool wordLike = false;
        for (const char32_t c : QStringView(piece).toUcs4()) wordLike |= QChar::isLetterOrNumber(c);
        if (wordLike) tokens.append({piece, names_.value(piece, Tag::other)});
    }
    return tokens;
}

}  // namespace orvel
