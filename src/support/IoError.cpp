#include "IoError.h"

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
        default:
            text = QStringLiteral("write failed");
            break;
    }
    if (underlying) text += QStringLiteral(": ") + underlying->description();
    return text;
}

}  // namespace orvel
