#pragma once

#include <QString>

namespace orvel::Graphemes {

// The number of user-perceived characters (extended grapheme clusters): an emoji sequence joined
// by zero-width joiners, a flag, a letter with its combining marks and CR LF each count once.
qsizetype count(const QString& text);

// The first `count` user-perceived characters, so that a cut never splits an emoji, a flag or a
// letter from its marks; the whole text when it is shorter, empty for 0 or less.
QString prefix(const QString& text, qsizetype count);

}  // namespace orvel::Graphemes
