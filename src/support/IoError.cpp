/*
 * Words a file error for people and tells whether a full disk lies behind it. description recurses
 * through file-layer errors, while isDiskFullWrite loops over the whole chain.
 */
#include "IoError.h"

#include <cerrno>
#include <cstring>

namespace orvel {

QString IoError::description() const {
    if (domain == Domain::posix) return QString::fromLocal8Bit(std::strerror(code));
    QString text;
    switch (code) {
        case fileWriteOutOfSpace:
            text = QStringLiteral("out of space");
            break;
        case fileOpenFailed:
            text = QStringLiteral("open failed");
            break;
        // Any unlisted file code also reads as a failed write.
        default:
            text = QStringLiteral("write failed");
            break;
    }
    // The cause follows the colon, as in "open failed: " and the system's text.
    if (underlying) text += QStringLiteral(": ") + underlying->description();
    return text;
}

bool isDiskFullWrite(const IoError& error) {
    for (const IoError* e = &error; e; e = e->underlying.get()) {
        if (e->domain == IoError::Domain::posix && (e->code == ENOSPC || e->code == EDQUOT))
            return true;
        if (e->domain == IoError::Domain::file && e->code == IoError::fileWriteOutOfSpace)
            return true;
    }
    return false;
}

}  // namespace orvel
