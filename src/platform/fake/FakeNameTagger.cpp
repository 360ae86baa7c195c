/*
 * Splits text at Unicode word boundaries and looks each word up in a fixed hash. Both queries go
 * through forEachWord(), so they agree on what a word is. The views that names() returns point
 * into the caller's text, which has to outlive them.
 */
#include "FakeNameTagger.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace orvel {

namespace {

// Calls `found` with each word token and the tag `names` gives it.
template <typename Found>
void forEachWord(const QString& text, const QHash<QString, NameTagger::Tag>& names, Found found) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QStringView piece = QStringView(text).mid(start, finder.position() - start);
        start = finder.position();
        bool wordLike = false;
        // The finder also yields spaces and punctuation: of "Hi, Bob" only "Hi" and "Bob" hold a
        // letter or digit and are passed on.
        for (const char32_t c : piece.toUcs4()) wordLike |= QChar::isLetterOrNumber(c);
        // The lookup is exact, including case.
        if (wordLike) found(piece, names.value(piece.toString(), NameTagger::Tag::other));
    }
}

}  // namespace

QList<NameTagger::Token> FakeNameTagger::tag(const QString& text) const {
    ++calls_;
    QList<Token> tokens;
    forEachWord(text, names_, [&tokens](QStringView piece, Tag tag) {
        tokens.append({piece.toString(), tag});
    });
    return tokens;
}

QList<QStringView> FakeNameTagger::names(const QString& text) const {
    ++calls_;
    QList<QStringView> found;
    forEachWord(text, names_, [&found](QStringView piece, Tag tag) {
        if (tag != Tag::other) found.append(piece);
    });
    return found;
}

}  // namespace orvel
