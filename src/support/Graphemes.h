#pragma once

#include <QString>

namespace orvel::Graphemes {

// The number of user-perceived characters (extended grapheme clusters): an emoji sequence joined
// by zero-width joiners, a flag, a letter with its combining marks and CR LF each count once.
qsizetype count(const QString& text);

}  // namespace orvel::Graphemes
