#pragma once

#include <optional>

#include "store/Dictation.h"

namespace orvel {

// The history row written before anything is typed, and the failed row it took over.
struct PersistedInjection {
    Dictation item;
    std::optional<Dictation> priorFailed;
};

}  // namespace orvel
