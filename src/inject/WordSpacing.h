#pragma once

#include <QString>

#include "platform/Accessibility.h"

namespace orvel {

// Whether a dictation typed at the caret needs a space in front so that it does not run into
// the word before it: after a letter, digit or closing punctuation of a script that separates
// words with spaces, when the text begins with a letter or digit of such a script. Never
// between characters of scripts written without spaces (Chinese, Japanese, Korean, Thai...),
// after whitespace, at the start of the field, or when the field or its caret cannot be read.
class WordSpacing {
  public:
    static bool needsSpace(const TextSnapshot& field, const QString& text);

    // A letter or digit of a script that separates words with spaces.
    static bool isWordCharacter(char32_t c);
    // Punctuation that closes a word or sentence in such a script.
    static bool isClosingPunctuation(char32_t c);
};

}  // namespace orvel
