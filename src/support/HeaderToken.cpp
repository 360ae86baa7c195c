/*
 * Accepts only units 0x21 to 0x7e, so spaces and line breaks fail.
 */
#include "HeaderToken.h"

namespace orvel {

bool isHeaderToken(const QString& value) {
    if (value.isEmpty()) return false;
    for (const QChar c : value) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
    }
    return true;
}

}  // namespace orvel
