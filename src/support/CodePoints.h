#pragma once

#include <QStringView>

#include <utility>

namespace orvel::CodePoints {

// The code point at `i` and how many code units it takes; a lone surrogate is itself, one unit.
// For scans that walk a text in place instead of copying it out with toUcs4().
inline std::pair<char32_t, qsizetype> at(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

}  // namespace orvel::CodePoints
