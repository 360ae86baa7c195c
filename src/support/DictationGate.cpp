/*
 * Walks an error and its chain of causes, stopping at the first link that reports a full disk or
 * exhausted quota.
 */
#include "DictationGate.h"

#include <cerrno>

namespace orvel::DictationGate {

bool isDiskFullWrite(const IoError& error) {
    for (const IoError* e = &error; e; e = e->underlying.get()) {
        if (e->domain == IoError::Domain::posix && (e->code == ENOSPC || e->code == EDQUOT))
            return true;
        if (e->domain == IoError::Domain::file && e->code == IoError::fileWriteOutOfSpace)
            return true;
    }
    return false;
}

}  // namespace orvel::DictationGate
