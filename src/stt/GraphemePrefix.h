#pragma once

#include <QString>

namespace orvel::GraphemePrefix {

// The first `count` user-perceived characters (extended grapheme clusters) of the text, so
// that a cut never splits an emoji, a flag or a letter from its marks.
QString first(const QString& text, qsizetype count);

}  // namespace orvel::GraphemePrefix
