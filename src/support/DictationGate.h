#pragma once

#include "IoError.h"

namespace orvel::DictationGate {

// True when a file-system error means the disk (or the user's quota) is full, following the
// chain of underlying errors as deep as it goes.
bool isDiskFullWrite(const IoError& error);

}  // namespace orvel::DictationGate
