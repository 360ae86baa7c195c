#include "WordSpacing.h"

#include <QTextBoundaryFinder>

namespace orvel {
namespace {

// Blocks of East Asian text: ideographs, kana, Hangul, Bopomofo, Yi, their symbols and
// punctuation, and the full-width forms, whose Latin letters and digits belong there too.
bool inEastAsianBlock(char32_t c) {
    return (c >= 0x1100 && c <= 0x11ff) || (c >= 0x2e80 && c <= 0x2fff) ||
           (c >= 0x3000 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0xa4cf) ||
           (c >= 0xa960 && c <= 0xa97f) || (c >= 0xac00 && c <= 0xd7ff) ||
           (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
           (c >= 0xff00 && c <= 0xffef) || (c >= 0x20000 && c <= 0x3ffff);
}

bool writtenWithoutSpaces(char32_t c) {
    if (inEastAsianBlock(c)) return true;
    switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
        case QChar::Script_Yi:
        case QChar::Script_Thai:
        case QChar::Script_Lao:
        case QChar::Script_Khmer:
        case QChar::Script_Myanmar:
        case QChar::Script_Tibetan:
            return true;
        default:
            return false;
    }
}

// The first code point of the grapheme that ends at offset end of s; 0 when there is none.
char32_t characterBefore(const QString& s, qsizetype end) {
    if (end <= 0 || end > s.size()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    finder.setPosition(end);
    const qsizetype start = finder.toPreviousBoundary();
    if (start < 0) return 0;
    return QStringView(s).mid(start, end - start).toUcs4().value(0);
}

}  // namespace

bool WordSpacing::isWordCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c) && !writtenWithoutSpaces(c);
}

bool WordSpacing::isClosingPunctuation(char32_t c) {
    if (writtenWithoutSpaces(c)) return false;
    switch (QChar::category(c)) {
        case QChar::Punctuation_Close:       // ) ] }
        case QChar::Punctuation_FinalQuote:  // ’ ” »
            return true;
        default:
            break;
    }
    // Straight quotes open as often as they close: they are left out.
    static const QString sentenceEnds = QStringLiteral(
        ".,!?;:%…‰\u037e\u0589\u060c\u061b\u061f"
        "\u06d4\u0964\u0965");
    return c < 0x10000 && sentenceEnds.contains(QChar(char16_t(c)));
}

bool WordSpacing::needsSpace(const TextSnapshot& field, const QString& text) {
    if (!field.value || !field.selection || text.isEmpty()) return false;
    const char32_t before = characterBefore(*field.value, field.selection->location);
    const char32_t first = QStringView(text).left(2).toUcs4().value(0);
    return (isWordCharacter(before) || isClosingPunctuation(before)) && isWordCharacter(first);
}

}  // namespace orvel
