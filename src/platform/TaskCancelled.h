#pragma once

namespace orvel {

// The work was cancelled by its caller (a cancelled dictation, a cancelled race child); the
// caller recognises it and shows nothing.
struct TaskCancelled {
    bool operator==(const TaskCancelled&) const = default;
};

}  // namespace orvel
